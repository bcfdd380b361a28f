/*
 * Builds, in memory, the starting rows of a new database as a list of SeedRows, one entry per
 * table; nothing here touches a database. Short code tables are written as braces at the place of
 * use and turned into rows by one helper, while the long nationality list is a constant array
 * copied in by a loop. The two branch tables have other columns and are filled by hand. Values are
 * matched to columns by position alone, so a row and its column list must be changed together. The
 * ids are written out and not counted, because the catalogue lets the database assign no key.
 */
#include "SchemaSeeds.h"

namespace SchemaSeedsImpl {

// Holds only a number and pointers to string literals, so a constant array of these needs no code
// at program start and can be read at any time, even while other static objects are being built.
// The QStrings are made later, when the rows are.
struct CodeRow {
    // Becomes the table's key value. It is independent of the position in the list: numbering may
    // start at 0 or 1 and may have gaps, as the dialling codes do.
    int id;
    // UTF-16 like QString itself, so the text is copied without conversion. It must end with a
    // zero, as a u"..." literal does, because fromUtf16 is called without a length. The struct
    // does not own the text.
    const char16_t* nameA;
    // Goes to Name_e under the same rules as nameA. It is stored as given: a row without an
    // English name has to repeat the Arabic one itself, since nothing here fills a gap.
    const char16_t* nameE;
};

// Fits only tables of exactly three columns: a key, Name_a and Name_e. The key is called Item_id
// unless the caller names another, as LMonth does with Month_id. The rows come as an initializer
// list, which braces can form but an existing array cannot; that is why LNational is filled
// separately.
SeedRows codeTable(const char* table, std::initializer_list<CodeRow> rows, const char* key = "Item_id")
{
    SeedRows s;
    s.table = QString::fromUtf8(table);
    // The order here must stay the order of the values appended below: number, Arabic name,
    // English name. Swapping two entries in one place only would put the names in each other's
    // columns without any compile error.
    s.columns = {QString::fromUtf8(key), QStringLiteral("Name_a"), QStringLiteral("Name_e")};
    // Keeps the order of the list and checks nothing: a number given twice yields two rows with
    // the same key. For example, {1, Arabic text, u"VISA"} becomes the three values 1, the Arabic
    // text and "VISA". An empty list leaves a table with its columns and no rows.
    for (const CodeRow& r : rows)
        s.rows.append({r.id, QString::fromUtf16(r.nameA), QString::fromUtf16(r.nameE)});
    return s;
}

// Nationalities by the country's international dialling code. The source
// list split three Arabic names across both columns ("ري" / "يونيون<tab>Reunion");
// they are whole here, with the English name in Name_e. Twelve rows have no
// English name of their own and carry the Arabic one in both columns.
const CodeRow Nationalities[] = {
        {1, u"كندا وأمريكا", u"Canada & USA"},
        {7, u"روسيا", u"Russia"},
        {20, u"مصر", u"Egypt"},
        {27, u"جنوب أفريقيا", u"South Africa"},
        {30, u"اليونان", u"Greece"},
        {31, u"هولندا", u"Netherlands"},
        {32, u"بلجيكا", u"Belgium"},
        {33, u"فرنسا", u"France"},
        {34, u"إسبانيا", u"Spain"},
        {36, u"المجر", u"Hungary"},
        {39, u"إيطاليا", u"Italy"},
        {40, u"رومانيا", u"Romania"},
        {41, u"سويسرا", u"Switzerland"},
        {43, u"النمسا", u"Austria"},
        {44, u"إنجلترا", u"England"},
        {45, u"الدنمارك", u"Denmark"},
        {46, u"السويد", u"Sweeden"},
        {47, u"النرويج", u"Norway"},
        {48, u"بولندا", u"Poland"},
        {49, u"ألمانيا", u"Germany"},
        {51, u"بيرو", u"Peru"},
        {52, u"المكسيك", u"Mexico"},
        {53, u"كوبا", u"Cuba"},
        {54, u"الأرجنتين", u"Argentina"},
        {55, u"البرازيل", u"Brazil"},
        {56, u"تشيلي", u"Chile"},
        {57, u"كولومبيا", u"Colombia"},
        {58, u"فنزويلا", u"Venezuela"},
        {60, u"ماليزيا", u"Malaysia"},
        {61, u"أستراليا", u"Australia"},
        {62, u"إندونيسيا", u"Indonesia"},
        {63, u"الفلبين", u"Philippines"},
        {64, u"نيوزيلندا", u"New Zealand"},
        {65, u"سنغافورة", u"Singapore"},
        {66, u"تايلاند", u"Thailand"},
        {81, u"اليابان", u"Japan"},
        {82, u"كوريا الجنوبية", u"South Korea"},
        {86, u"الصين", u"China"},
        {90, u"تركيا", u"Turkey"},
        {91, u"الهند", u"India"},
        {92, u"باكستان", u"Pakistan"},
        {93, u"أفغانستان", u"Afghanistan"},
        {94, u"سريلانكا", u"Sri Lanka"},
        {95, u"ميانمار", u"Myanmar"},
        {98, u"إيران", u"Iran"},
        {212, u"المغرب", u"Morocco"},
        {213, u"الجزائر", u"Algeria"},
        {216, u"تونس", u"Tunisia"},
        {218, u"ليبيا", u"Libya"},
        {220, u"جامبيا", u"Gambia"},
        {221, u"السنغال", u"Senegal"},
        {222, u"موريتانيا", u"Mauritania"},
        {223, u"مالي", u"Mali"},
        {224, u"غينيا", u"Guinea"},
        {225, u"ساحل العاج", u"Ivory Coast"},
        {227, u"النيجر", u"Niger"},
        {228, u"توجو", u"Togo"},
        {229, u"بنين", u"Benin"},
        {231, u"ليبيريا", u"Liberia"},
        {232, u"سيراليون", u"Sierra Leone"},
        {233, u"غانا", u"Gana"},
        {234, u"نيجيريا", u"Nigeria"},
        {235, u"تشاد", u"Chad"},
        {236, u"جمهورية أفريقيا الوسطى", u"African Republic"},
        {237, u"الكاميرون", u"Cameroon"},
        {241, u"الجابون", u"Gabon"},
        {242, u"الكونغو", u"Congo"},
        {243, u"زائير", u"Zaire"},
        {244, u"أنجولا", u"Angola"},
        {245, u"غينيا بيساو", u"غينيا بيساو"},
        {247, u"جزر سينون", u"جزر سينون"},
        {248, u"سيشل", u"Seychelles"},
        {249, u"السودان", u"Sudan"},
        {250, u"رواندا", u"Rwanda"},
        {251, u"إثيوبيا", u"Ethiopia"},
        {252, u"الصومال", u"Somalia"},
        {253, u"جيبوتي", u"Djibouti"},
        {254, u"كينيا", u"Kenya"},
        {255, u"تنزانيا", u"Tanzania"},
        {256, u"أوغندا", u"Uganda"},
        {257, u"بوروندي", u"Burundi"},
        {258, u"موزمبيق", u"Mosambique"},
        {260, u"زامبيا", u"Zambia"},
        {261, u"مدغشقر", u"Madagascar"},
        {262, u"ريونيون", u"Reunion"},
        {263, u"زيمبابوي", u"Zimbabwe"},
        {264, u"ناميبيا", u"Namibia"},
        {265, u"مالاوي", u"Malawi"},
        {266, u"ليسوتو", u"Lesotho"},
        {267, u"بوتسوانا", u"Botswana"},
        {268, u"سوازيلاند", u"سوازيلاند"},
        {269, u"جزر القمر", u"جزر القمر"},
        {290, u"سانت هيلينا", u"سانت هيلينا"},
        {291, u"إريتريا", u"Eritrea"},
        {297, u"أروبا", u"Aruba"},
        {298, u"جزر فارو", u"جزر فارو"},
        {299, u"جرينلاند", u"Greenland"},
        {337, u"موناكو", u"Monaco"},
        {350, u"جبل طارق", u"Gibraltar"},
        {351, u"البرتغال", u"Portugal"},
        {352, u"لوكسمبورج", u"Luxembourg"},
        {353, u"أيرلندا", u"Ireland"},
        {354, u"أيسلندا", u"Iceland"},
        {355, u"ألبانيا", u"Albania"},
        {356, u"مالطا", u"Malta"},
        {357, u"قبرص", u"Cyprus"},
        {358, u"فنلندا", u"Finland"},
        {359, u"بلغاريا", u"Bulgiaria"},
        {370, u"ليتوانيا", u"Lithuania"},
        {371, u"لاتفيا", u"Latvia"},
        {372, u"إستونيا", u"Estonia"},
        {374, u"أرمينيا", u"Armenia"},
        {375, u"روسيا البيضاء", u"Bellarus"},
        {376, u"أندورا", u"Andorra"},
        {378, u"سان مارينو", u"San Marino"},
        {381, u"صربيا", u"Serbia"},
        {385, u"كرواتيا", u"Croatia"},
        {386, u"سلوفينيا", u"Slovenia"},
        {387, u"البوسنة والهرسك", u"Bosnia & Herzegovina"},
        {420, u"التشيك", u"Czech Republic"},
        {421, u"سلوفاكيا", u"Slovakia"},
        {500, u"جزر فوكلاند", u"Falkland Islands"},
        {501, u"بليز", u"Belize"},
        {502, u"جواتيمالا", u"Guatemala"},
        {503, u"السلفادور", u"El Salvador"},
        {504, u"هندوراس", u"Honduras"},
        {505, u"نيكاراجوا", u"Nicaragua"},
        {506, u"كوستاريكا", u"Costa Rica"},
        {507, u"بنما", u"Panama"},
        {509, u"هايتي", u"Haiti"},
        {590, u"جوادلوب", u"Guadeloupe"},
        {591, u"بوليفيا", u"Bolivia"},
        {592, u"جيانا", u"Guyana"},
        {593, u"الإكوادور", u"Ecuador"},
        {594, u"جيانا الفرنسية", u"Guyana/Frensh"},
        {595, u"باراجواي", u"Paraguay"},
        {596, u"مارتينيك", u"Martinique"},
        {597, u"سورينام", u"Suriname"},
        {599, u"جزر الأنتيل الهولندية", u"Netherlands Antilles"},
        {673, u"بروناي", u"Brunei"},
        {674, u"ناورو", u"Nauru"},
        {679, u"فيجي", u"Figi"},
        {684, u"ساموا الأمريكية", u"American Samoa"},
        {685, u"ساموا الغربية", u"Western Samoa"},
        {687, u"كاليدونيا الجديدة", u"New Caledonia"},
        {852, u"هونج كونج", u"Hong Kong"},
        {853, u"ماكاو", u"Macao"},
        {855, u"كمبوديا", u"Cambodia"},
        {856, u"لاوس", u"Laos"},
        {880, u"بنجلاديش", u"Bangladesh"},
        {886, u"تايوان", u"Taiwan"},
        {960, u"جزر المالديف", u"Maldives"},
        {961, u"لبنان", u"Lebanon"},
        {962, u"الأردن", u"Jordan"},
        {963, u"سوريا", u"Syria"},
        {964, u"العراق", u"Iraq"},
        {965, u"الكويت", u"Kuwait"},
        {966, u"السعودية", u"Saudi Arabia"},
        {967, u"اليمن", u"Yemen"},
        {968, u"عمان", u"Oman"},
        {971, u"الإمارات", u"UAE"},
        {973, u"البحرين", u"Bahrain"},
        {974, u"قطر", u"Qatar"},
        {975, u"بوتان", u"Bhutan"},
        {976, u"منغوليا", u"Mongolia"},
        {977, u"نيبال", u"Nepal"},
        {994, u"أذربيجان", u"Azerbaijan"},
        {995, u"جورجيا", u"Georgia"},
        {1242, u"جزر البهاما", u"Bahamas"},
        {1246, u"باربادوس", u"Barbados"},
        {1264, u"أنجويلا", u"أنجويلا"},
        {1268, u"أنتجوا", u"أنتجوا"},
        {1345, u"جزر الكايمان", u"جزر الكايمان"},
        {1441, u"برمودا", u"Permuda"},
        {1473, u"جرينادا", u"Greenada"},
        {1787, u"بورتوريكو", u"Puerto Rico"},
        {1808, u"هاواي", u"Hawai"},
        {1809, u"برمودا", u"Bermuda"},
        {1876, u"جامايكا", u"Jamaica"},
        {1907, u"ألاسكا", u"Alaska"},
        {3471, u"جزر البليار", u"Balearic Island"},
        {18093, u"الدومينيكان", u"الدومينيكان"},
        {18096, u"تريندا وتوباجو", u"تريندا وتوباجو"},
        {18099, u"سانت فينسنت", u"سانت فينسنت"},
};

} // namespace SchemaSeedsImpl

namespace SchemaSeeds {

// Makes the whole list anew on each call and hands it over by value, so a caller may change its
// copy freely.
QList<SeedRows> rows()
{
    using SchemaSeedsImpl::codeTable;
    // Tables stand in the order they are appended: the branches, the users' branches, the code
    // tables, the nationalities and last the months.
    QList<SeedRows> out;

    SeedRows branches;
    branches.table = QStringLiteral("Branches");
    // Eleven columns, so each row below needs eleven values: the number, two names, six contact
    // fields from Address to Fax, Is_active and Remarks.
    branches.columns = {QStringLiteral("Item_id"), QStringLiteral("Name_a"), QStringLiteral("Name_e"),
                        QStringLiteral("Address"), QStringLiteral("Contact"), QStringLiteral("Phone_1"),
                        QStringLiteral("Phone_2"), QStringLiteral("Phone_3"), QStringLiteral("Fax"),
                        QStringLiteral("Is_active"), QStringLiteral("Remarks")};
    // Fills the six columns from Address to Fax and then Remarks. The 1 between them in each row
    // is Is_active, so adding or dropping one of these would shift that flag into another column.
    const QString e = QStringLiteral("");
    // Branch -1 stands for every branch the user may work with.
    branches.rows.append({-1, QStringLiteral("كل الفروع المتاحة للمستخدم"), QStringLiteral("All User-Allowed Branches"),
                          e, e, e, e, e, e, 1, e});
    // The one real branch at the start. Its number is repeated in the Branch_user rows below, so
    // the two must change together.
    branches.rows.append({1, QStringLiteral("الفرع الرئيسي"), QStringLiteral("main branch"), e, e, e, e, e, e, 1, e});
    // The list takes the value as it is now; rows added to the local variable after this would not
    // reach it.
    out.append(branches);

    SeedRows branchUser;
    branchUser.table = QStringLiteral("Branch_user");
    branchUser.columns = {QStringLiteral("Branch_id"), QStringLiteral("User_id")};
    // Each inner pair is one row, branch first and user second: users -1 and 1 both get branch 1.
    // The collective branch -1 is given to neither.
    branchUser.rows = {{1, -1}, {1, 1}};
    out.append(branchUser);

    // Number 0 is a real entry here (Rent), so a 0 in such a column cannot be read as "nothing
    // chosen".
    out.append(codeTable("LContractType", {{0, u"تأجير", u"Rent"}, {1, u"رحلة", u"Tour"}}));
    // Stored records carry only the number. If Rented and Late swapped theirs, a vehicle saved
    // with 3 would read as late; the names can be reworded, the numbers cannot be moved.
    out.append(codeTable("LStatus", {{0, u"متاح للتأجير", u"Available"},
                                     {1, u"في الصيانة", u"Maintenance"},
                                     {2, u"غير متاح", u"NA"},
                                     {3, u"مؤجرة", u"Rented"},
                                     {4, u"تأخير", u"Late"}}));
    out.append(codeTable("LRateType", {{0, u"يوم", u"Day"}, {1, u"شهر", u"Month"}, {2, u"سنة", u"Year"}}));
    // The numbers run from 0 to 4, and 0 is the collecting slip, the meaning the programs count
    // on.
    out.append(codeTable("LVType", {{0, u"سند قبض", u"Collecting slip"},
                                    {1, u"سند صرف", u"Outlay slip"},
                                    {2, u"تسوية", u"Leveling"},
                                    {3, u"إيداع", u"Deposit"},
                                    {4, u"سحب", u"Draw"}}));
    out.append(codeTable("LPayMethod", {{0, u"نقداً", u"Cash"}, {1, u"شيك", u"Cheque"}, {2, u"بطاقة إئتمان", u"Credit card"}}));
    // Numbering starts at 1, unlike the payment methods just above, so 0 has no row here.
    out.append(codeTable("LCCard", {{1, u"فيزا", u"VISA"}, {2, u"ماستر", u"MASTER"}}));
    // Ordered from best to worst: a higher number means a poorer condition.
    out.append(codeTable("LCond", {{1, u"ممتاز", u"Excellent"},
                                   {2, u"جيد", u"Good"},
                                   {3, u"متوسط", u"Acceptable"},
                                   {4, u"ضعيف", u"Weak"}}));
    out.append(codeTable("LJob", {{1, u"سائح", u"Tourist"},
                                  {2, u"تاجر", u"Monger"},
                                  {3, u"طبيب", u"Doctor"},
                                  {4, u"مهندس", u"Engineer"},
                                  {5, u"محاسب", u"Accountant"},
                                  {6, u"طالب", u"Student"}}));
    out.append(codeTable("LSpType", {{0, u"جهة حكومية", u"Government"},
                                     {1, u"مؤسسة", u"Foundation"},
                                     {2, u"شركة", u"Company"},
                                     {3, u"فرد", u"Personal"}}));
    // Numbers 1 to 9, with no entry that stands for a missing document.
    out.append(codeTable("LIdType", {{1, u"بطاقة احوال", u"National ID"},
                                     {2, u"دفتر العائلة", u"Family ID card"},
                                     {3, u"حفيظة النفوس", u"Nationality number"},
                                     {4, u"اقامة", u"Residence permit"},
                                     {5, u"جواز سفر", u"Passport"},
                                     {6, u"رخصة القيادة", u"Driving license"},
                                     {7, u"رخصة السير", u"Pass license"},
                                     {8, u"بطاقة عمل", u"Work permit"},
                                     {9, u"بطاقة صراف", u"ATM"}}));

    // Called with no rows just to get the table name and the three columns, so that LNational
    // keeps the same layout as the other code tables.
    SeedRows national = codeTable("LNational", {});
    // Repeats the conversion of codeTable, in the same column order, and must follow any change
    // made there. The row count comes from the array, so a country added to it needs no change
    // here.
    for (const SchemaSeedsImpl::CodeRow& r : SchemaSeedsImpl::Nationalities)
        national.rows.append({r.id, QString::fromUtf16(r.nameA), QString::fromUtf16(r.nameE)});
    // Must come after the loop: appended earlier, the list would hold LNational without its rows.
    out.append(national);

    // The month names window edits these rows and never adds any, so a new
    // database carries the twelve months.
    out.append(codeTable("LMonth", {{1, u"يناير", u"January"},
                                    {2, u"فبراير", u"February"},
                                    {3, u"مارس", u"March"},
                                    {4, u"أبريل", u"April"},
                                    {5, u"مايو", u"May"},
                                    {6, u"يونيو", u"June"},
                                    {7, u"يوليو", u"July"},
                                    {8, u"أغسطس", u"August"},
                                    {9, u"سبتمبر", u"September"},
                                    {10, u"أكتوبر", u"October"},
                                    {11, u"نوفمبر", u"November"},
                                    {12, u"ديسمبر", u"December"}},
                         "Month_id"));
    return out;
}

} // namespace SchemaSeeds
