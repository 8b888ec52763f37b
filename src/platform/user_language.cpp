/*
 * Turns a locale name into a Windows language identifier through a fixed table. A lookup first
 * reduces the name to the table's own spelling, then looks for the whole name, and only after that
 * for the entry of the same language that carries the default sublanguage. Both passes compare
 * without regard to ASCII case and return the first match; 0 means that neither found one. The
 * table is constant and no result is kept, so calls do not depend on each other.
 */
#include "platform/user_language.h"

#include <algorithm>
#include <array>
#include <string>

#include "platform/text.h"

namespace lumet {

namespace {

// Windows language identifiers by locale name. A name with several identifiers (scripts or sort
// orders of one language) keeps the smallest.
constexpr std::array LOCALE_LANG_IDS = std::to_array<TLocaleLangId>({
    {"af_ZA", 0x0436}, {"am_ET", 0x045E}, {"ar_AE", 0x3801}, {"ar_BH", 0x3C01}, {"ar_DZ", 0x1401},
    {"ar_EG", 0x0C01}, {"ar_IQ", 0x0801}, {"ar_JO", 0x2C01}, {"ar_KW", 0x3401}, {"ar_LB", 0x3001},
    {"ar_LY", 0x1001}, {"ar_MA", 0x1801}, {"ar_OM", 0x2001}, {"ar_QA", 0x4001}, {"ar_SA", 0x0401},
    {"ar_SY", 0x2801}, {"ar_TN", 0x1C01}, {"ar_YE", 0x2401}, {"arn_CL", 0x047A}, {"as_IN", 0x044D},
    {"az_AZ", 0x042C}, {"ba_RU", 0x046D}, {"be_BY", 0x0423}, {"bg_BG", 0x0402}, {"bn_IN", 0x0445},
    {"bo_BT", 0x0851}, {"bo_CN", 0x0451}, {"br_FR", 0x047E}, {"bs_BA", 0x141A}, {"ca_ES", 0x0403},
    {"co_FR", 0x0483}, {"cs_CZ", 0x0405}, {"cy_GB", 0x0452}, {"da_DK", 0x0406}, {"de_AT", 0x0C07},
    {"de_CH", 0x0807}, {"de_DE", 0x0407}, {"de_LI", 0x1407}, {"de_LU", 0x1007}, {"div_MV", 0x0465},
    {"dsb_DE", 0x082E}, {"el_GR", 0x0408}, {"en_AU", 0x0C09}, {"en_BZ", 0x2809}, {"en_CA", 0x1009},
    {"en_CB", 0x2409}, {"en_GB", 0x0809}, {"en_IE", 0x1809}, {"en_IN", 0x4009}, {"en_JA", 0x2009},
    {"en_MY", 0x4409}, {"en_NZ", 0x1409}, {"en_PH", 0x3409}, {"en_TT", 0x2C09}, {"en_US", 0x0409},
    {"en_ZA", 0x1C09}, {"en_ZW", 0x3009}, {"es_AR", 0x2C0A}, {"es_BO", 0x400A}, {"es_CL", 0x340A},
    {"es_CO", 0x240A}, {"es_CR", 0x140A}, {"es_DO", 0x1C0A}, {"es_EC", 0x300A}, {"es_ES", 0x040A},
    {"es_GT", 0x100A}, {"es_HN", 0x480A}, {"es_MX", 0x080A}, {"es_NI", 0x4C0A}, {"es_PA", 0x180A},
    {"es_PE", 0x280A}, {"es_PR", 0x500A}, {"es_PY", 0x3C0A}, {"es_SV", 0x440A}, {"es_UR", 0x380A},
    {"es_US", 0x540A}, {"es_VE", 0x200A}, {"et_EE", 0x0425}, {"eu_ES", 0x042D}, {"fa_IR", 0x0429},
    {"fi_FI", 0x040B}, {"fil_PH", 0x0464}, {"fo_FO", 0x0438}, {"fr_BE", 0x080C}, {"fr_CA", 0x0C0C},
    {"fr_CH", 0x100C}, {"fr_FR", 0x040C}, {"fr_LU", 0x140C}, {"fr_MC", 0x180C}, {"fy_NL", 0x0462},
    {"ga_IE", 0x083C}, {"gbz_AF", 0x048C}, {"gl_ES", 0x0456}, {"gsw_FR", 0x0484},
    {"gu_IN", 0x0447}, {"ha_NG", 0x0468}, {"he_IL", 0x040D}, {"hi_IN", 0x0439}, {"hr_BA", 0x101A},
    {"hr_HR", 0x041A}, {"hu_HU", 0x040E}, {"hy_AM", 0x042B}, {"id_ID", 0x0421}, {"ii_CN", 0x0478},
    {"is_IS", 0x040F}, {"it_CH", 0x0810}, {"it_IT", 0x0410}, {"iu_CA", 0x045D}, {"ja_JP", 0x0411},
    {"ka_GE", 0x0437}, {"kh_KH", 0x0453}, {"kk_KZ", 0x043F}, {"kl_GL", 0x046F}, {"kn_IN", 0x044B},
    {"ko_KR", 0x0412}, {"kok_IN", 0x0457}, {"ky_KG", 0x0440}, {"lb_LU", 0x046E}, {"lo_LA", 0x0454},
    {"lt_LT", 0x0427}, {"lv_LV", 0x0426}, {"mi_NZ", 0x0481}, {"mk_MK", 0x042F}, {"ml_IN", 0x044C},
    {"mn_CN", 0x0850}, {"mn_MN", 0x0450}, {"moh_CA", 0x047C}, {"mr_IN", 0x044E}, {"ms_BN", 0x083E},
    {"ms_MY", 0x043E}, {"mt_MT", 0x043A}, {"nb_NO", 0x0414}, {"ne_NP", 0x0461}, {"nl_BE", 0x0813},
    {"nl_NL", 0x0413}, {"nn_NO", 0x0814}, {"ns_ZA", 0x046C}, {"oc_FR", 0x0482}, {"or_IN", 0x0448},
    {"pa_IN", 0x0446}, {"pl_PL", 0x0415}, {"ps_AF", 0x0463}, {"pt_BR", 0x0416}, {"pt_PT", 0x0816},
    {"qut_GT", 0x0486}, {"quz_BO", 0x046B}, {"quz_EC", 0x086B}, {"quz_PE", 0x0C6B},
    {"rm_CH", 0x0417}, {"ro_RO", 0x0418}, {"ru_RU", 0x0419}, {"rw_RW", 0x0487}, {"sa_IN", 0x044F},
    {"sah_RU", 0x0485}, {"se_FI", 0x0C3B}, {"se_NO", 0x043B}, {"se_SE", 0x083B}, {"si_LK", 0x045B},
    {"sk_SK", 0x041B}, {"sl_SI", 0x0424}, {"sma_NO", 0x183B}, {"sma_SE", 0x1C3B},
    {"smj_NO", 0x103B}, {"smj_SE", 0x143B}, {"smn_FI", 0x243B}, {"sms_FI", 0x203B},
    {"sq_AL", 0x041C}, {"sr_BA", 0x181A}, {"sr_SP", 0x081A}, {"sv_FI", 0x081D}, {"sv_SE", 0x041D},
    {"sw_KE", 0x0441}, {"syr_SY", 0x045A}, {"ta_IN", 0x0449}, {"te_IN", 0x044A}, {"tg_TJ", 0x0428},
    {"th_TH", 0x041E}, {"tk_TM", 0x0442}, {"tmz_DZ", 0x085F}, {"tn_ZA", 0x0432}, {"tr_TR", 0x041F},
    {"tt_RU", 0x0444}, {"ug_CN", 0x0480}, {"uk_UA", 0x0422}, {"ur_IN", 0x0820}, {"ur_PK", 0x0420},
    {"uz_UZ", 0x0443}, {"vi_VN", 0x042A}, {"wen_DE", 0x042E}, {"wo_SN", 0x0488}, {"xh_ZA", 0x0434},
    {"yo_NG", 0x046A}, {"zh_CHS", 0x0004}, {"zh_CHT", 0x7C04}, {"zh_CN", 0x0804},
    {"zh_HK", 0x0C04}, {"zh_MO", 0x1404}, {"zh_SG", 0x1004}, {"zh_TW", 0x0404}, {"zu_ZA", 0x0435},
});

// Low ten bits: the primary language; the sublanguage above them, 1 for the language's default.
constexpr uint16_t PRIMARY_LANG_MASK = 0x03FF;
// Sublanguage 1 moved up ten bits. With the low ten bits masked off, it_IT (0x0410) leaves 0x0400
// and is a default, while it_CH (0x0810) leaves 0x0800, sublanguage 2.
constexpr uint16_t SUBLANG_DEFAULT_BITS = 0x0400;

// A name without an underscore comes back whole, since find gives npos and substr stops at the
// end. The result points into the text passed in, which must outlive it.
std::string_view LanguagePart(std::string_view name) { return name.substr(0, name.find('_')); }

}  // namespace

// The pointer leads to the constant array itself, so it stays valid while the program runs. No end
// marker follows the entries: count is the only bound.
const TLocaleLangId* LocaleLangIds(size_t& count) {
  count = LOCALE_LANG_IDS.size();
  return LOCALE_LANG_IDS.data();
}

uint16_t LangIdFromLocaleName(std::string_view name) {
  // Codeset and modifier are cut off first: it_CH.UTF-8 becomes it_CH, and de_DE@euro becomes
  // de_DE.
  name = name.substr(0, name.find_first_of(".@"));
  std::string key(name);
  std::replace(key.begin(), key.end(), '-', '_');
  // The whole name must be tried first: de_CH is 0x0807 here, but the language pass would give it
  // the 0x0407 of de_DE.
  for (const auto& entry : LOCALE_LANG_IDS) {
    if (SameText(entry.Name, key)) return entry.LangId;
  }
  const std::string_view language = LanguagePart(key);
  for (const auto& entry : LOCALE_LANG_IDS) {
    // The sublanguage test chooses among the entries of one language: zh passes over 0x0004,
    // 0x7C04, 0x0804 and others until zh_TW, 0x0404. A language without such an entry, as ga with
    // only 0x083C, ends at 0.
    if (SameText(LanguagePart(entry.Name), language) &&
        (entry.LangId & ~PRIMARY_LANG_MASK) == SUBLANG_DEFAULT_BITS) {
      return entry.LangId;
    }
  }
  return 0;
}

}  // namespace lumet
