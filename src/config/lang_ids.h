// The identifiers of the language strings the program shows, each with the arguments its text
// is formatted with. Code reaches a language string only through these constants or the named
// ranges below, so this list is the whole set a language file must cover.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <type_traits>

#include "config/cart_override.h"
#include "config/lang_format.h"
#include "config/lang_strings.h"

namespace lumet {

// A string's identifier and the types of its arguments: int64_t for d/u/x, double for
// e/f/g/n, std::string for s. A plain text has none.
template <class... Args>
struct TLangId {
  // Together with the template arguments this number is all that a constant holds: the argument
  // types live in the type alone, so an object of any TLangId is no larger than its Id. LangText
  // passes the number to TLangStrings::GetString. The struct has no constructor and no other
  // non-static member, which is what lets the macros below write name{id}. The braces also refuse
  // a constant that does not fit in int32_t. The compiler stops a repeated name in the list but
  // accepts a repeated number, so pick one that the list and the ranges further down do not use.
  int32_t Id;

  // One letter per argument, as LangTextArgKinds reports them.
  static constexpr std::array<char, sizeof...(Args) + 1> ARG_KINDS{
      (std::is_same_v<Args, int64_t> ? 'i' : std::is_same_v<Args, double> ? 'r' : 's')..., '\0'};
  // The choice above ends in 's' for whatever is neither int64_t nor double, so without this check
  // TLangId<int> would report a text while LangText handed the formatter an integer. The
  // comparison is exact: int, float and std::string_view are refused although TLangArg can be
  // built from them. With no arguments the fold over && is true, so TLangId<> passes and its
  // ARG_KINDS holds just the closing zero. TLangId<int64_t, std::string> passes too, with 'i', 's'
  // and the zero. A new kind of argument has to be added here, in ARG_KINDS and in TLangArg alike.
  static_assert(((std::is_same_v<Args, int64_t> || std::is_same_v<Args, double> ||
                  std::is_same_v<Args, std::string>) && ...),
                "a language argument is an int64_t, a double or a std::string");
};

// S(name, id) a plain text; F(name, id, argument types...) a format text.
// clang-format off
#define LUMET_LANG_STRINGS(S, F)                                                              \
  /* configuration window */                                                               \
  S(LS_CONFIG_LINK_CAPTION, 3)                                                              \
  S(LS_CONFIG_LINK_TARGET, 4)                                                               \
  S(LS_CONFIG_NO_PRINTERS, 110)                                                             \
  S(LS_CONFIG_CLOSE_APP, 1459)                                                              \
  /* printer tab: idle page, General page, language menu */                                 \
  S(LS_TAB_IDLE, 10)                                                                        \
  S(LS_MENU_GENERAL, 100)                                                                   \
  S(LS_GENERAL_MAIN, 101)                                                                   \
  S(LS_GENERAL_INK_ESTIMATED, 102)                                                          \
  S(LS_GENERAL_SHOW_PREVIEW, 103)                                                           \
  S(LS_GENERAL_WAIT_CONFIRM, 104)                                                           \
  S(LS_GENERAL_COPIES, 105)                                                                 \
  F(LS_GENERAL_STORED_PRINTS, 106, int64_t, int64_t) /* stored, capacity */                 \
  S(LS_GENERAL_DEFAULT_PRINTER, 107)                                                        \
  S(LS_GENERAL_IGNORE_PRINTER, 108)                                                         \
  S(LS_GENERAL_HOLD_JOBS, 109)                                                              \
  S(LS_GENERAL_INK_TITLE, 111)                                                              \
  S(LS_GENERAL_INFO_TITLE, 112)                                                             \
  S(LS_GENERAL_PRINT_TITLE, 113)                                                            \
  S(LS_GENERAL_LANGUAGE_TITLE, 114)                                                         \
  S(LS_GENERAL_UNITS_TITLE, 115)                                                            \
  S(LS_GENERAL_INK_PERCENT, 116)                                                            \
  S(LS_INFO_BUTTON, 200)                                                                    \
  S(LS_INFO_PRINTER_NAME, 202)                                                              \
  S(LS_INFO_FIRMWARE, 204)                                                                  \
  S(LS_INFO_SERIAL, 205)                                                                    \
  S(LS_INFO_EXIT, 211)                                                                      \
  S(LS_LANGUAGE_CODE, 220)                                                                  \
  S(LS_LINK_MANUAL, 250)                                                                    \
  S(LS_LINK_QUICK_GUIDE, 251)                                                               \
  S(LS_LINK_ABOUT, 253)                                                                     \
  S(LS_CART_NO_DATA, 509)                                                                   \
  S(LS_CART_INCOMPATIBLE, 510)                                                              \
  S(LS_MENU_QUEUE, 901)                                                                     \
  S(LS_QUEUE_DELETE, 904)                                                                   \
  S(LS_QUEUE_DELETE_ALL, 905)                                                               \
  S(LS_QUEUE_TITLE, 906)                                                                    \
  S(LS_QUEUE_ADVANCED_MODE, 907)                                                            \
  S(LS_PRINT_FILE_BUTTON, 1000)                                                             \
  S(LS_PRINT_FILE_LOAD, 1001)                                                               \
  S(LS_PRINT_FILE_PRINT, 1002)                                                              \
  S(LS_PRINT_QUEUED_TEXT, 1003)                                                             \
  S(LS_PRINT_QUEUED_CAPTION, 1004)                                                          \
  S(LS_STATUS_CONNECTING, 1400)                                                             \
  S(LS_STATUS_READY, 1401)                                                                  \
  S(LS_STATUS_PRINTING, 1402)                                                               \
  S(LS_STATUS_BUSY, 1403)                                                                   \
  S(LS_STATUS_PROC_IMAGE, 1404)                                                             \
  S(LS_STATUS_INSTALL_SCRIPT, 1405)                                                         \
  S(LS_STATUS_INSTALL_DISPLAY, 1406)                                                        \
  S(LS_STATUS_INSTALL_FIRMWARE, 1407)                                                       \
  S(LS_STATUS_RESTART, 1408)                                                                \
  S(LS_STATUS_INK_ERROR, 1460)                                                              \
  S(LS_INFO_SYSTEM_TITLE, 1461)                                                             \
  /* printer titles: connection text before the address, and of a USB printer */           \
  S(LS_TITLE_NETWORK, 207)                                                                  \
  S(LS_TITLE_USB, 208)                                                                      \
  /* Settings: Print page */                                                                \
  S(LS_MENU_SETTINGS, 300)                                                                  \
  S(LS_PRINT_BUTTON, 301)                                                                   \
  S(LS_PRINT_QUALITY_TITLE, 302)                                                            \
  S(LS_PRINT_DRAFT, 303)                                                                    \
  S(LS_PRINT_NORMAL, 304)                                                                   \
  S(LS_PRINT_QUALITY, 305)                                                                  \
  S(LS_PRINT_HIGH_RES, 306)                                                                 \
  S(LS_PRINT_MODE_TITLE, 307)                                                               \
  S(LS_PRINT_LINE_ART, 308)                                                                 \
  S(LS_PRINT_DITHERING, 309)                                                                \
  S(LS_PRINT_INK_SATURATION, 310)                                                           \
  S(LS_PRINT_OVERPRINT, 311)                                                                \
  S(LS_PRINT_THRESHOLD, 315)                                                                \
  S(LS_RESET_DEFAULTS, 316)                                                                 \
  S(LS_PRINT_OFFSETS_TITLE, 1440)                                                           \
  S(LS_PRINT_ITEM_THICKNESS, 1441)                                                          \
  S(LS_NORMAL_INTERLACED, 1517) /* Print page and preview */                                \
  /* Settings: Media page */                                                                \
  S(LS_MEDIA_BUTTON, 400)                                                                   \
  S(LS_MEDIA_ITEM_THICKNESS, 401)                                                           \
  S(LS_MEDIA_TEMPLATE_HEIGHT, 402)                                                          \
  S(LS_MEDIA_MILLIMETRES, 405)                                                              \
  S(LS_MEDIA_INCHES, 406)                                                                   \
  S(LS_MEDIA_OFFSET_Y, 407)                                                                 \
  S(LS_MEDIA_OFFSET_X, 408)                                                                 \
  S(LS_MEDIA_OFFSETS_TITLE, 409)                                                            \
  /* Settings: Ink page */                                                                  \
  S(LS_INK_BUTTON, 500)                                                                     \
  S(LS_INK_OVERRIDE, 501)                                                                   \
  S(LS_INK_VOLTS, 502)                                                                      \
  S(LS_INK_PULSE, 503)                                                                      \
  S(LS_INK_WARM, 504)                                                                       \
  S(LS_INK_WARM_TEMP, 505)                                                                  \
  S(LS_INK_USE_UV_LAMP, 506)                                                                \
  S(LS_INK_LAMP_CURRENT, 507)                                                               \
  S(LS_INK_LAMP_DISTANCE, 508)                                                              \
  S(LS_INK_CARTRIDGE_TITLE, 511)                                                            \
  S(LS_INK_EXIT_ADVANCED, 512)                                                              \
  /* Settings: WiFi page */                                                                 \
  S(LS_WIFI_BUTTON, 550)                                                                    \
  S(LS_WIFI_ROUTER_HELP, 551)                                                               \
  S(LS_WIFI_ROUTER_SSID, 552)                                                               \
  S(LS_WIFI_ROUTER_PASSWORD, 553)                                                           \
  S(LS_WIFI_TO_ROUTER, 554)                                                                 \
  S(LS_WIFI_AS_AP, 555)                                                                     \
  S(LS_WIFI_CONNECT, 556)                                                                   \
  S(LS_WIFI_CONNECT_HINT, 557)                                                              \
  S(LS_WIFI_AP_HELP, 558)                                                                   \
  S(LS_WIFI_AP_SSID, 559)                                                                   \
  S(LS_WIFI_AP_PASSWORD, 560)                                                               \
  S(LS_WIFI_AP_CREATE, 561)                                                                 \
  S(LS_WIFI_AP_HINT, 562)                                                                   \
  S(LS_WIFI_AP_PASSWORD_MIN, 563)                                                           \
  /* Settings: Advanced, Power and Profiles pages */                                        \
  S(LS_ADVANCED_BUTTON, 450)                                                                \
  S(LS_ADVANCED_TITLE, 451)                                                                 \
  S(LS_POWER_BUTTON, 600)                                                                   \
  S(LS_POWER_SLEEP_TITLE, 601)                                                              \
  S(LS_POWER_NEVER, 602)                                                                    \
  S(LS_POWER_SLEEP_5, 603)                                                                  \
  S(LS_POWER_SLEEP_15, 604)                                                                 \
  S(LS_POWER_SLEEP_30, 605)                                                                 \
  S(LS_POWER_HINT, 606)                                                                     \
  S(LS_PROFILES_BUTTON, 650)                                                                \
  S(LS_PROFILES_TITLE, 1512)                                                                \
  S(LS_PROFILES_NEW_NAME, 1513)                                                             \
  S(LS_PROFILES_LOAD, 1514)                                                                 \
  S(LS_PROFILES_DELETE, 1515)                                                               \
  S(LS_PROFILES_SAVE, 1516)                                                                 \
  /* Maintenance page, alignment wizard and Wait page */                                    \
  S(LS_MENU_MAINTENANCE, 700)                                                               \
  S(LS_CLEAN_BUTTON, 701)                                                                   \
  S(LS_CLEAN_REGULAR, 703)                                                                  \
  S(LS_CLEAN_HEAVY, 704)                                                                    \
  S(LS_NOZZLE_TEST, 705)                                                                    \
  S(LS_CLEAN_TITLE, 706)                                                                    \
  S(LS_ALIGN_BUTTON, 800)                                                                   \
  S(LS_ALIGN_CHOOSE_LINE, 802)                                                              \
  S(LS_ALIGN_NEXT, 804)                                                                     \
  S(LS_ALIGN_PRINT, 806)                                                                    \
  S(LS_ALIGN_TITLE, 807)                                                                    \
  S(LS_ALIGN_STEP1_A, 1449)                                                                 \
  S(LS_ALIGN_STEP1_B, 1450)                                                                 \
  S(LS_ALIGN_CHOOSE_LINE_B, 1451)                                                           \
  S(LS_ALIGN_STEP3_A, 1452)                                                                 \
  S(LS_ALIGN_STEP3_B, 1453)                                                                 \
  S(LS_ALIGN_STEP4, 1454)                                                                   \
  S(LS_ALIGN_END, 1455)                                                                     \
  S(LS_ALIGN_RETRY, 1456)                                                                   \
  S(LS_ALIGN_STEP5, 1457)                                                                   \
  S(LS_ALIGN_FINISHED, 1458)                                                                \
  S(LS_WAIT_REGULAR_TITLE, 1442)                                                            \
  S(LS_WAIT_REGULAR_TEXT, 1443)                                                             \
  S(LS_WAIT_HEAVY_TITLE, 1444)                                                              \
  S(LS_WAIT_HEAVY_TEXT, 1445)                                                               \
  S(LS_WAIT_NOZZLE_TITLE, 1446)                                                             \
  S(LS_WAIT_NOZZLE_TEXT, 1447)                                                              \
  S(LS_WAIT_PRINT_TEST, 1448)                                                               \
  S(LS_UNIT_MM, 1500)                                                                       \
  S(LS_UNIT_INCH, 1501)                                                                     \
  /* Update page */                                                                         \
  S(LS_UPDATE_BUTTON, 1100)                                                                 \
  S(LS_UPDATE_LOAD, 1101)                                                                   \
  S(LS_UPDATE_NO_FILE, 1102)                                                                \
  S(LS_UPDATE_INSTALL, 1103)                                                                \
  S(LS_UPDATE_SUMMARY_TITLE, 1104)                                                          \
  S(LS_UPDATE_READY_1, 1105)                                                                \
  S(LS_UPDATE_READY_2, 1106)                                                                \
  S(LS_UPDATE_ASK_TEXT, 1107)                                                               \
  S(LS_UPDATE_ASK_CAPTION, 1108)                                                            \
  S(LS_UPDATE_SENDING_1, 1109)                                                              \
  S(LS_UPDATE_SENDING_2, 1110)                                                              \
  S(LS_UPDATE_INSTALLING_1, 1111)                                                           \
  S(LS_UPDATE_INSTALLING_2, 1112)                                                           \
  S(LS_UPDATE_DONE, 1113)                                                                   \
  S(LS_UPDATE_STEP_SCRIPTS, 1114)                                                           \
  S(LS_UPDATE_STEP_DISPLAY, 1115)                                                           \
  S(LS_UPDATE_STEP_FIRMWARE, 1116)                                                          \
  S(LS_UPDATE_STEP_RESTART, 1117)                                                           \
  F(LS_UPDATE_RANGE_MACHINE, 1118, std::string) /* machine */                               \
  F(LS_UPDATE_RANGE_CODES, 1119, int64_t, int64_t) /* lowest, highest code */               \
  F(LS_UPDATE_RANGE_VERSIONS, 1120, int64_t, int64_t) /* lowest, highest version */         \
  F(LS_UPDATE_WRONG_MACHINE, 1121, std::string, std::string) /* item's, printer's */        \
  F(LS_UPDATE_WRONG_CODE, 1122, int64_t, int64_t, int64_t) /* printer's, lowest, highest */ \
  F(LS_UPDATE_WRONG_VERSION, 1123, int64_t, int64_t, int64_t) /* same */                    \
  S(LS_UPDATE_ITEM_FITS, 1124)                                                              \
  S(LS_UPDATE_ITEM_DOES_NOT_FIT, 1125)                                                      \
  S(LS_UPDATE_BLOCKED, 1126)                                                                \
  S(LS_UPDATE_ALREADY_INSTALLED, 1127)                                                      \
  S(LS_UPDATE_OLDER, 1128)                                                                  \
  S(LS_UPDATE_OLDER_HINT, 1129)                                                             \
  F(LS_UPDATE_ITEM_NAME, 1131, std::string)                                                 \
  F(LS_UPDATE_ITEM_VERSION, 1132, int64_t)                                                  \
  F(LS_UPDATE_DISPLAY_NAME, 1134, std::string)                                              \
  F(LS_UPDATE_DISPLAY_VERSION, 1135, int64_t)                                               \
  F(LS_UPDATE_DISPLAY_LANGUAGE, 1136, std::string)                                          \
  S(LS_UPDATE_OTHER_DISPLAY, 1137)                                                          \
  F(LS_UPDATE_PRINTER_DISPLAY, 1138, std::string)                                           \
  S(LS_UPDATE_NOTHING_BLOCKED, 1140)                                                        \
  S(LS_UPDATE_NOTHING_FITS, 1141)                                                           \
  S(LS_UPDATE_CAN_INSTALL, 1142)                                                            \
  F(LS_UPDATE_ITEM_COUNT, 1143, int64_t)                                                    \
  /* store-print dialog */                                                                  \
  S(LS_STORE_CAPTION, 140)                                                                  \
  S(LS_STORE_INFO, 141)                                                                     \
  S(LS_STORE_NAME, 142)                                                                     \
  S(LS_STORE_NO, 143)                                                                       \
  S(LS_STORE_YES, 144)                                                                      \
  /* preview */                                                                             \
  S(LS_PREVIEW_OUTPUT, 1200)                                                                \
  S(LS_PREVIEW_ORIGINAL, 1201)                                                              \
  S(LS_PREVIEW_PRINT, 1202)                                                                 \
  S(LS_PREVIEW_ABORT, 1203)                                                                 \
  S(LS_PREVIEW_QUALITY, 1204)                                                               \
  S(LS_PREVIEW_DRAFT, 1205)                                                                 \
  S(LS_PREVIEW_NORMAL, 1206)                                                                \
  S(LS_PREVIEW_HIGH_QUALITY, 1207)                                                          \
  S(LS_PREVIEW_HIGH_RES, 1208)                                                              \
  S(LS_PREVIEW_SET_AS_DEFAULT, 1209)                                                        \
  S(LS_PREVIEW_DEFAULT, 1210)                                                               \
  S(LS_PREVIEW_MAX_INK, 1211)                                                               \
  S(LS_PREVIEW_COPIES, 1212)                                                                \
  S(LS_PREVIEW_OVERWRITE, 1213)                                                             \
  S(LS_PREVIEW_MODE, 1214)                                                                  \
  S(LS_PREVIEW_LINE_ART, 1215)                                                              \
  S(LS_PREVIEW_DITHERING, 1216)                                                             \
  S(LS_PREVIEW_THRESHOLD, 1217)                                                             \
  S(LS_PREVIEW_BRIGHTNESS, 1218)                                                            \
  S(LS_PREVIEW_CONTRAST, 1219)                                                              \
  S(LS_PREVIEW_SATURATION, 1220)                                                            \
  S(LS_PREVIEW_RESET, 1221)                                                                 \
  S(LS_PREVIEW_DOTS, 1510)                                                                  \
  F(LS_PREVIEW_PRINTS, 1511, int64_t) /* prints a cartridge makes */                        \
  /* print queue states */                                                                  \
  S(LS_QUEUE_WAITING, 1260)                                                                 \
  S(LS_QUEUE_LOADING, 1261)                                                                 \
  S(LS_QUEUE_PROCESSING, 1262)                                                              \
  S(LS_QUEUE_PRINTING, 1263)                                                                \
  /* tray balloons, "B_Balloon" 1 to 6 */                                                   \
  S(LS_BALLOON_IN_PROGRESS, 1300)                                                           \
  S(LS_BALLOON_FINISHED, 1301)                                                              \
  S(LS_BALLOON_CLEANING, 1302)                                                              \
  S(LS_BALLOON_CLEANED, 1303)                                                               \
  S(LS_BALLOON_UPDATING, 1304)                                                              \
  S(LS_BALLOON_UPDATED, 1305)
// clang-format on

#define LUMET_LANG_PLAIN_CONST(name, id) inline constexpr TLangId<> name{id};
// The argument types arrive as the variadic part because their number differs between entries, and
// they are pasted back, commas included, as template arguments. F(LS_GENERAL_STORED_PRINTS, 106,
// int64_t, int64_t) thus becomes inline constexpr TLangId<int64_t, int64_t>
// LS_GENERAL_STORED_PRINTS{106}; and the order of the types is the order in which callers of
// LangText give the values. The semicolon belongs to the macro since the list puts nothing between
// its entries. Being inline, a constant is one object for the whole program, however many source
// files include this header.
#define LUMET_LANG_FORMAT_CONST(name, id, ...) inline constexpr TLangId<__VA_ARGS__> name{id};
// First of two passes over the list. S and F are parameters of LUMET_LANG_STRINGS, so the macros
// named here decide what an entry turns into; their names are given without parentheses, so they
// expand only inside the list. This pass has to come before LANG_ID_TABLE and the balloon bounds,
// which refer to the constants it defines. Within the list, notes must use the slash-star form:
// the backslashes join its lines into one before comments are removed, so a double-slash note
// would swallow the entries after it. An entry added at the end needs a backslash on the line
// before it.
LUMET_LANG_STRINGS(LUMET_LANG_PLAIN_CONST, LUMET_LANG_FORMAT_CONST)
#undef LUMET_LANG_PLAIN_CONST
#undef LUMET_LANG_FORMAT_CONST

// Every constant above, for checks of language files.
struct TLangIdEntry {
  // Filled from the same number in the list as the constant of that name, so a row and its
  // constant cannot drift apart. Rows stand in the order of the list, which goes by page and not
  // by number: the first ones are 3, 4, 110, 1459 and then 10. A lookup by number therefore has to
  // scan the table, or sort a copy first; a binary search on the table as it stands would miss
  // entries.
  int32_t Id;
  // The constant's identifier as written in the list, for example "LS_TAB_IDLE", made by the
  // preprocessor's # operator. It views a string literal, which lasts as long as the program, so a
  // row may be copied and its view kept without owning anything. Renaming a constant in the list
  // changes this text with it, which matters to whatever compares or stores the name.
  std::string_view Name;
  // The view ends before the closing zero of ARG_KINDS: LS_UPDATE_WRONG_CODE gives "iii", length
  // 3, from an array of four characters. That array is a static member of the TLangId type, so it
  // outlives the view, and entries with the same argument types share it. When comparing with
  // LangTextArgKinds, remember that a text may leave arguments out: "%1:d" for
  // LS_GENERAL_STORED_PRINTS reports "-i" against "ii" here, and "%0:d" reports "i". Both still
  // format properly, so a check by plain equality would be stricter than the formatter.
  std::string_view ArgKinds;  // "" for a plain text, else as LangTextArgKinds reports
};
// One macro serves both kinds of entry: S passes nothing for the variadic part, F passes its
// types, and the types are dropped because the constant already carries them. Reading ARG_KINDS
// through the constant keeps the row in step with the type that LangText checks calls against.
// data() gives a bare pointer, so the string_view finds its length by looking for the zero; that
// is why ARG_KINDS is one element longer than the argument list, and why a plain text yields a
// valid empty view. The comma at the end separates the rows.
#define LUMET_LANG_ENTRY(name, id, ...) TLangIdEntry{id, #name, name.ARG_KINDS.data()},
// Second pass over the list, this time with the same macro for S and F. std::to_array counts the
// rows, so adding or removing an entry needs no size to be changed, and the comma left after the
// last row is allowed in a braced list. The table is a compile-time constant and can be examined
// in a static_assert. It holds the LS_ constants alone: of the ranges below, the balloon texts and
// number 220 have rows, while 221 to 229 and the display texts have none, so a check that should
// include those must walk their ranges separately.
inline constexpr auto LANG_ID_TABLE =
    std::to_array<TLangIdEntry>({LUMET_LANG_STRINGS(LUMET_LANG_ENTRY, LUMET_LANG_ENTRY)});
#undef LUMET_LANG_ENTRY

// Identifiers whose strings name the languages offered in the language menu (each string is a
// LANGID2); a file has those of the languages it offers.
constexpr int32_t LANG_MENU_FIRST_ID = 220;
// With both ends counted the range has ten numbers, 220 to 229. The first is also LS_LANGUAGE_CODE
// in the list, so changing either number means changing the other. The rest have no constants, and
// the list skips from 220 to 250; keep new LS_ numbers out of 221 to 229, or their texts would be
// taken for language codes. As a language file has strings just for the languages it offers, code
// walking the range has to accept numbers without a string, and should not take a gap for a broken
// file.
constexpr int32_t LANG_MENU_LAST_ID = 229;
// The tray balloon texts, in the order "B_Balloon" numbers them from 1.
constexpr int32_t BALLOON_FIRST_ID = LS_BALLOON_IN_PROGRESS.Id;
// Both bounds come from list entries, and the last one is itself a balloon text, so the range
// includes it. Counting balloons from 1, number n has the identifier BALLOON_FIRST_ID + n - 1: 1
// gives 1300 and 6 gives 1305, while 0 would give 1299 and 7 would give 1306, both outside, so
// compare the result with the two bounds before using it. This arithmetic needs the six entries to
// stay consecutive and in their order, which the compiler does not check. A seventh balloon needs
// the next number, and this constant has to name it.
constexpr int32_t BALLOON_LAST_ID = LS_BALLOON_UPDATED.Id;
// Texts the printer's display shows ("display_Translate"); data of a printer model's file.
// The cartridge names (CART_NAME_FIRST_ID ... CART_NAME_LAST_ID) are such data too.
constexpr int32_t DISPLAY_TEXT_FIRST_ID = 10000;
// The range spans 111 numbers, both ends counted, and lies far above the list, whose highest
// number is 1517, so the two cannot be confused. These identifiers are bare integers, not TLangId
// constants: LangText does not accept them, no argument kinds are recorded for them, and code has
// to ask for such a string by its number.
constexpr int32_t DISPLAY_TEXT_LAST_ID = 10110;

// The language string as shown: a plain text as it stands, a format text applied to its
// arguments by the checking formatter.
template <class... Args>
std::string LangText(const TLangStrings& strings, TLangId<Args...> id,
                     const std::type_identity_t<Args>&... args) {
  // Args is taken from the identifier alone, because std::type_identity_t keeps the values out of
  // template deduction. LangText(strings, LS_UPDATE_ITEM_COUNT, 3) therefore compiles, with the
  // int 3 converted to int64_t; if the values took part, int and int64_t would clash and the call
  // would be an error. The same rule lets a string literal serve as a std::string, and makes too
  // few or too many values fail to compile. Ordinary implicit conversions apply, so a double given
  // for an int64_t loses its fraction: 2.9 arrives as 2. The branch is chosen at compile time for
  // each identifier type.
  if constexpr (sizeof...(Args) == 0) {
    // A plain text does not pass through the formatter, so percent signs have no special meaning
    // in it: "50%" is shown as "50%", and "50%%" keeps both signs, where a format text would show
    // one. Moving an entry from S to F or back thus changes how its existing translations must be
    // written, besides the arguments its callers give.
    return strings.GetString(id.Id);
  } else {
    // The values are wrapped in the order of the list entry, and that order is what a directive's
    // index refers to. For LS_UPDATE_WRONG_MACHINE index 0 is the item's machine and index 1 the
    // printer's, so a translation may turn them round with "%1:s ... %0:s"; swapping the types or
    // values in code would alter the meaning of existing texts. The temporary TLangArg objects
    // live until the call is over, long enough for the span made from them. A text that does not
    // fit still shows the values: "Items: %s" with 3 gives "Items: %s 3".
    return FormatLangText(strings.GetString(id.Id), {TLangArg(args)...});
  }
}

}  // namespace lumet
