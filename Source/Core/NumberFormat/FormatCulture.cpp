#include "Source/Core/NumberFormat/FormatCulture.h"

namespace tabulo {

namespace {

TFormatCulture MakeEnUs() {
    TFormatCulture c;
    c.Name = u"en-US";
    c.ShortMonthNames = {u"Jan", u"Feb", u"Mar", u"Apr", u"May", u"Jun",
                         u"Jul", u"Aug", u"Sep", u"Oct", u"Nov", u"Dec"};
    c.LongMonthNames = {u"January", u"February", u"March",     u"April",   u"May",      u"June",
                        u"July",    u"August",   u"September", u"October", u"November", u"December"};
    c.ShortDayNames = {u"Sun", u"Mon", u"Tue", u"Wed", u"Thu", u"Fri", u"Sat"};
    c.LongDayNames = {u"Sunday", u"Monday", u"Tuesday", u"Wednesday", u"Thursday", u"Friday", u"Saturday"};
    return c;
}

TFormatCulture MakeDeDe() {
    TFormatCulture c;
    c.Name = u"de-DE";
    c.DecimalSeparator = u",";
    c.ThousandSeparator = u".";
    c.DateSeparator = u".";
    c.TimeAMString = u"";
    c.TimePMString = u"";
    c.ShortDateFormat = u"dd.MM.yyyy";
    c.LongDateFormat = u"dddd, d. MMMM yyyy";
    c.ShortTimeFormat = u"HH:mm";
    c.LongTimeFormat = u"HH:mm:ss";
    c.ShortMonthNames = {u"Jan", u"Feb", u"M\u00e4r", u"Apr", u"Mai", u"Jun",
                         u"Jul", u"Aug", u"Sep",      u"Okt", u"Nov", u"Dez"};
    c.LongMonthNames = {u"Januar", u"Februar", u"M\u00e4rz",  u"April",   u"Mai",      u"Juni",
                        u"Juli",   u"August",  u"September", u"Oktober", u"November", u"Dezember"};
    c.ShortDayNames = {u"So", u"Mo", u"Di", u"Mi", u"Do", u"Fr", u"Sa"};
    c.LongDayNames = {u"Sonntag", u"Montag", u"Dienstag", u"Mittwoch", u"Donnerstag", u"Freitag", u"Samstag"};
    return c;
}

} // namespace

const TFormatCulture& CurrentFormatCulture() {
    static const TFormatCulture c = MakeEnUs();
    return c;
}

const TFormatCulture* FormatCultureByName(std::u16string_view name) {
    static const TFormatCulture en = MakeEnUs();
    static const TFormatCulture de = MakeDeDe();
    if (name == u"en-US") return &en;
    if (name == u"de-DE") return &de;
    return nullptr;
}

} // namespace tabulo
