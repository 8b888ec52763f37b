// The whole program's persisted classes: every family composed in one registry. Programs (and
// only programs) read and write scripts and settings through it; each lower layer works with
// the registry it is given or one of its own families.
#pragma once

namespace lumet {

class TTypeRegistry;

// Filled on first use. A registration fault is a programming error; it surfaces as an
// EObjectStream on that first use.
const TTypeRegistry& ProgramTypeRegistry();

}  // namespace lumet
