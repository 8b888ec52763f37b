// The root classes of everything that is persisted through an object stream, and the small
// run-time class description that the type registry and the stream work with.
//
// A persisted class:
//
//   // header
//   class TCommScript : public TCollection {
//     LUMET_CLASS(TCommScript)
//    public:
//     TCommScript();  // public default constructor: the factory (else LUMET_DEFINE_CLASS_FACTORY)
//     void Load(TObjectStream& stream) override;      // TCollection::Load first, then own items
//     void Store(TObjectStream& stream) const override;  // TCollection::Store first
//     void ClearData() override;                      // releases own data, then the parent's
//     ~TCommScript() override;                        // calls TCommScript::ClearData itself
//   };
//   // source
//   LUMET_DEFINE_CLASS(TCommScript, TCollection, 14704)
//
// and one line in its family's Register...Classes function (RegisterEngineClasses for the
// engine's own).
//
// Destruction: a C++ destructor cannot reach a subclass's override, so ClearData run from
// ~TExtendedObject would only ever run the base's empty one. Each class that owns data frees
// it in its own destructor (usually by calling its own ClearData non-virtually). ClearData
// must therefore be safe to call more than once.
#pragma once

#include <cstdint>
#include <memory>
#include <type_traits>

namespace lumet {

class TExtendedObject;
class TStreamableObject;
class TObjectStream;

// What the system knows about a class at run time: its own name (used in every message), its
// parent, the code it is written under and how to make an empty one for loading.
class TClassInfo {
 public:
  using TFactory = std::unique_ptr<TStreamableObject> (*)();

  constexpr TClassInfo(const char* name, const TClassInfo* parent, uint16_t code,
                       TFactory factory)
      : Name(name), Parent(parent), Code(code), Factory(factory) {}
  TClassInfo(const TClassInfo&) = delete;
  TClassInfo& operator=(const TClassInfo&) = delete;

  const char* const Name;          // the system name, e.g. "TCommScript"
  const TClassInfo* const Parent;  // nullptr only for TExtendedObject
  const uint16_t Code;             // GetRegistrationCode; 0 for classes never streamed
  const TFactory Factory;          // nullptr for abstract or non-streamable classes

  // This class or one of its descendants.
  bool InheritsFrom(const TClassInfo& ancestor) const;
  bool IsStreamable() const;

  template <class C>
  static constexpr TFactory FactoryFor() {
    if constexpr (std::is_base_of_v<TStreamableObject, C> && !std::is_abstract_v<C> &&
                  std::is_default_constructible_v<C>) {
      return []() -> std::unique_ptr<TStreamableObject> { return std::make_unique<C>(); };
    } else {
      return nullptr;
    }
  }
};

// In a class body: declares the class description and the virtual that returns it.
#define LUMET_CLASS(ClassName_)                                 \
 public:                                                        \
  static const ::lumet::TClassInfo& StaticClass();              \
  const ::lumet::TClassInfo& ClassType() const override { return StaticClass(); }

// Once, in the class's source file: its system name is the C++ name.
#define LUMET_DEFINE_CLASS(ClassName_, Parent_, Code_)                                      \
  const ::lumet::TClassInfo& ClassName_::StaticClass() {                                    \
    static const ::lumet::TClassInfo info(#ClassName_, &Parent_::StaticClass(), (Code_),    \
                                          ::lumet::TClassInfo::FactoryFor<ClassName_>());   \
    return info;                                                                            \
  }

// The same for a class whose factory is not its public default constructor; `Factory_` is a
// function (or captureless lambda) returning std::unique_ptr<TStreamableObject>.
#define LUMET_DEFINE_CLASS_FACTORY(ClassName_, Parent_, Code_, Factory_)                      \
  const ::lumet::TClassInfo& ClassName_::StaticClass() {                                    \
    static const ::lumet::TClassInfo info(#ClassName_, &Parent_::StaticClass(), (Code_),    \
                                          (Factory_));                                      \
    return info;                                                                            \
  }

// The base of the system's objects: a class description and the overridable ClearData.
class TExtendedObject {
 public:
  TExtendedObject() = default;
  TExtendedObject(const TExtendedObject&) = default;
  TExtendedObject& operator=(const TExtendedObject&) = default;
  virtual ~TExtendedObject() = default;

  static const TClassInfo& StaticClass();
  virtual const TClassInfo& ClassType() const { return StaticClass(); }
  const char* ClassName() const { return ClassType().Name; }
  bool InheritsFrom(const TClassInfo& ancestor) const {
    return ClassType().InheritsFrom(ancestor);
  }

  // Releases what the object owns; empty here. See the note on destruction above.
  virtual void ClearData() {}
};

// The base of every class that can be written to an object stream.
class TStreamableObject : public TExtendedObject {
  LUMET_CLASS(TStreamableObject)
 public:
  // The code this class is written under (its class's own code).
  virtual uint16_t GetRegistrationCode() const { return ClassType().Code; }
  // Reads the object's record after a factory made it empty. A subclass reads its parent's
  // items first (calls the parent's Load), then its own.
  virtual void Load(TObjectStream& stream) {}
  // Writes the object's record (not its type code; TObjectStream::Put does that). A subclass
  // writes its parent's items first.
  virtual void Store(TObjectStream& stream) const {}
};

}  // namespace lumet
