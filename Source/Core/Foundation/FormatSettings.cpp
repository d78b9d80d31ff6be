/*
 * Decides which culture a conversion uses and supplies its settings. Current tries a thread-local
 * pointer, then an atomic process-wide one, then the machine culture; the setters and
 * TCultureScope only move these pointers and copy no settings. The invariant and machine cultures
 * are built once, on first use. The invariant one and those from Create read their private
 * settings, while the machine one reads the shared object behind ProcessFormatSettings.
 */
#include "Source/Core/Foundation/FormatSettings.h"

#include <atomic>

namespace tabulo {

namespace {

TFormatSettings MakeInvariantSettings() {
    // English names are fixed here rather than read from the culture data, so that file contents
    // read the same on every machine.
    TFormatSettings fs;
    fs.CurrencyString = u"$";
    fs.CurrencyFormat = 0;
    fs.CurrencyDecimals = 2;
    fs.DateSeparator = u'/';
    fs.TimeSeparator = u':';
    fs.ListSeparator = u',';
    fs.ShortDateFormat = u"M/d/yyyy";
    fs.LongDateFormat = u"dddd, MMMM dd, yyyy";
    fs.TimeAMString = u"AM";
    fs.TimePMString = u"PM";
    fs.ShortTimeFormat = u"h:mm AMPM";
    fs.LongTimeFormat = u"h:mm:ss AMPM";
    fs.ThousandSeparator = u',';
    fs.DecimalSeparator = u'.';
    fs.TwoDigitYearCenturyWindow = 50;
    fs.NegCurrFormat = 0;
    fs.LongMonthNames = {u"January", u"February", u"March",     u"April",   u"May",      u"June",
                         u"July",    u"August",   u"September", u"October", u"November", u"December"};
    fs.ShortMonthNames = {u"Jan", u"Feb", u"Mar", u"Apr", u"May", u"Jun",
                          u"Jul", u"Aug", u"Sep", u"Oct", u"Nov", u"Dec"};
    fs.LongDayNames = {u"Sunday", u"Monday", u"Tuesday", u"Wednesday", u"Thursday", u"Friday", u"Saturday"};
    fs.ShortDayNames = {u"Sun", u"Mon", u"Tue", u"Wed", u"Thu", u"Fri", u"Sat"};
    return fs;
}

// The machine culture's name: the process locale when known, else en-US.
const std::u16string& MachineCultureName() {
    // Worked out once, so a locale change after the first call does not alter the name.
    static const std::u16string name = [] {
        std::u16string n = TCulture::ProcessLocaleName();
        if (n.empty()) n = TCulture::CanonicalName(u"en-US");
        return n.empty() ? std::u16string(u"en-US") : n;
    }();
    return name;
}

// The release store pairs with the acquire load in Current: a thread that sees the pointer also
// sees the finished object behind it.
std::atomic<const TTabuloFormatSettings*> ProcessCulture{nullptr};
// Starts null in every thread; a new thread does not inherit the culture of the one that started
// it.
thread_local const TTabuloFormatSettings* ThreadCulture = nullptr;

} // namespace

TFormatSettings& ProcessFormatSettings() {
    static TFormatSettings settings = [] {
        TFormatSettings fs;
        // When the settings for the machine's name cannot be had, the invariant values stand in.
        if (!TCulture::TryGetFormatSettings(MachineCultureName(), fs)) fs = MakeInvariantSettings();
        return fs;
    }();
    return settings;
}

// FLCID is computed from the member, since the parameter has been moved from by then; this depends
// on FLocaleName being declared first. FInUse points into the object itself, so a memberwise copy
// would go on reading the source's FOwn.
TTabuloFormatSettings::TTabuloFormatSettings(std::u16string localeName, const TFormatSettings& settings)
    : FLocaleName(std::move(localeName)), FLCID(TCulture::LCIDFromName(FLocaleName)), FOwn(settings),
      FInUse(&FOwn) {}

// FOwn stays at its defaults and is never read here.
TTabuloFormatSettings::TTabuloFormatSettings(MachineTag)
    : FLocaleName(MachineCultureName()), FLCID(TCulture::LCIDFromName(FLocaleName)),
      FInUse(&ProcessFormatSettings()) {}

const TTabuloFormatSettings& TTabuloFormatSettings::Invariant() {
    static const TTabuloFormatSettings invariant(std::u16string(), MakeInvariantSettings());
    return invariant;
}

const TTabuloFormatSettings& TTabuloFormatSettings::Machine() {
    static const TTabuloFormatSettings machine{MachineTag{}};
    return machine;
}

const TTabuloFormatSettings& TTabuloFormatSettings::Current() {
    if (ThreadCulture) return *ThreadCulture;
    if (const TTabuloFormatSettings* p = ProcessCulture.load(std::memory_order_acquire)) return *p;
    return Machine();
}

std::unique_ptr<TTabuloFormatSettings> TTabuloFormatSettings::Create(std::u16string_view cultureName) {
    TFormatSettings fs;
    if (!TCulture::TryGetFormatSettings(cultureName, fs)) return nullptr;
    return std::make_unique<TTabuloFormatSettings>(TCulture::CanonicalName(cultureName), fs);
}

void TTabuloFormatSettings::SetThreadCulture(const TTabuloFormatSettings* culture) noexcept {
    ThreadCulture = culture;
}

void TTabuloFormatSettings::SetProcessCulture(const TTabuloFormatSettings* culture) noexcept {
    ProcessCulture.store(culture, std::memory_order_release);
}

// Returns a snapshot: later changes to ProcessFormatSettings do not reach it.
TFormatSettings GetCurrentFormatSettings() {
    return TTabuloFormatSettings::Current().Settings();
}

TFormatSettings GetInvariantFormatSettings() {
    return TTabuloFormatSettings::Invariant().Settings();
}

// Scopes nest, each restoring the pointer it found, null included. They must therefore end on the
// thread they began on, in reverse order.
TCultureScope::TCultureScope(const TTabuloFormatSettings& culture) : FPrevious(ThreadCulture) {
    ThreadCulture = &culture;
}

TCultureScope::~TCultureScope() {
    ThreadCulture = FPrevious;
}

} // namespace tabulo
