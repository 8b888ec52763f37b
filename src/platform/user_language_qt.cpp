/*
 * Looks up the system locale's name, as Qt reports it, in the table.
 */
#include "platform/user_language_qt.h"

#include <QLocale>

namespace lumet {

uint16_t QtUserLanguage::UserDefaultLangID() const {
  return LangIdFromLocaleName(QLocale::system().name().toStdString());
}

}  // namespace lumet
