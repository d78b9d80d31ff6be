#pragma once
// The culture objects every number and date conversion names: the invariant culture (file
// contents) and the culture in force (display text and typed input).
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "Platform/Text/Culture.h"

namespace tabulo {

class TTabuloFormatSettings {
public:
    // A culture with a private copy of the settings; the LCID is derived from the name.
    TTabuloFormatSettings(std::u16string localeName, const TFormatSettings& settings);
    TTabuloFormatSettings(const TTabuloFormatSettings&) = delete;
    TTabuloFormatSettings& operator=(const TTabuloFormatSettings&) = delete;

    const std::u16string& LocaleName() const noexcept { return FLocaleName; }
    int32_t LCID() const noexcept { return FLCID; }
    const TFormatSettings& Settings() const noexcept { return *FInUse; }

    // The culture fixed for file contents: "en" data with the separators, patterns and currency
    // settings every file format assumes; its LocaleName is empty.
    static const TTabuloFormatSettings& Invariant();
    // The machine culture: the user's default locale (the process environment), en-US when that is
    // not a culture this machine knows. Its settings are the process-wide ones (ProcessFormatSettings),
    // so changes to those are seen.
    static const TTabuloFormatSettings& Machine();
    // The per-thread culture if set, else the process-wide override if set, else the machine culture.
    static const TTabuloFormatSettings& Current();
    // Culture argument of the library: 1 is the culture in force, anything else the invariant one.
    static const TTabuloFormatSettings& FromCulture(int32_t culture) {
        return culture == 1 ? Current() : Invariant();
    }
    // A culture by name ("de-DE"); nullptr when the machine does not know it.
    static std::unique_ptr<TTabuloFormatSettings> Create(std::u16string_view cultureName);

    // Overrides; the caller keeps the object alive while it is set. nullptr clears.
    static void SetThreadCulture(const TTabuloFormatSettings* culture) noexcept;
    static void SetProcessCulture(const TTabuloFormatSettings* culture) noexcept;

private:
    struct MachineTag {};
    explicit TTabuloFormatSettings(MachineTag);

    std::u16string FLocaleName;
    int32_t FLCID = 0;
    TFormatSettings FOwn;
    const TFormatSettings* FInUse;
};

// The process-wide platform settings that the machine culture reads (filled from the process locale
// at first use).
TFormatSettings& ProcessFormatSettings();

// Copies of the settings in use of the culture in force / the invariant culture.
TFormatSettings GetCurrentFormatSettings();
TFormatSettings GetInvariantFormatSettings();

// Runs a scope with a culture in force on this thread (tests and callers that format for a user).
class TCultureScope {
public:
    explicit TCultureScope(const TTabuloFormatSettings& culture);
    ~TCultureScope();
    TCultureScope(const TCultureScope&) = delete;
    TCultureScope& operator=(const TCultureScope&) = delete;

private:
    const TTabuloFormatSettings* FPrevious;
};

} // namespace tabulo
