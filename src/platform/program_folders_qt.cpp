/*
 * Answers the folder questions from the environment, the running Qt application and
 * QStandardPaths, with fallbacks for when no application object exists.
 */
#include "platform/program_folders_qt.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QStandardPaths>
#include <cstdlib>

namespace lumet {
namespace {

std::filesystem::path ToPath(const QString& s) { return std::filesystem::path(s.toStdString()); }

}  // namespace

std::filesystem::path QtProgramFolders::ProgramFolder() const {
  // Looked at before the application object, so the override works without one; an empty variable
  // counts as unset.
  if (const char* over = std::getenv("LUMET_PROGRAM_DIR"); over != nullptr && *over != '\0') {
    return std::filesystem::path(over);
  }
  if (QCoreApplication::instance() == nullptr) return {};
  return ToPath(QCoreApplication::applicationDirPath());
}

std::filesystem::path QtProgramFolders::LocalAppDataFolder() const {
  return ToPath(QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation));
}

std::filesystem::path QtProgramFolders::ConfigBaseFolder(bool global) const {
  if (global) return "/etc";
  return ToPath(QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation));
}

std::string QtProgramFolders::ApplicationName() const {
  if (QCoreApplication::instance() == nullptr) return "korvel";
  // completeBaseName cuts only the last suffix, so my.tool.bin gives my.tool.
  const QString name = QFileInfo(QCoreApplication::applicationFilePath()).completeBaseName();
  return name.isEmpty() ? std::string("korvel") : name.toStdString();
}

}  // namespace lumet
