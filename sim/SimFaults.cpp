/*
 * Lets a simulated speakerphone be given faults by name, written as "name" or "name=value". One
 * table holds each fault's help, default value, need for the virtual bus and the function that
 * applies it. Checking, applying and the help text all work from that table, so a new fault needs
 * only a new entry. Applying runs the check first, then hands the value to the entry's function,
 * which sets up the target's speakerphone, link, bus or power-on mode. Errors come back as text,
 * and an empty string means success.
 */
#include "sim/SimFaults.h"

#include <charconv>

#include "sim/SimBusDevice.h"
#include "sim/SimSpeakerphone.h"

namespace orvane {
namespace {

template <class T>
bool ParseNumber(std::string_view text, T& out, int base = 10) {
    // The whole text must be a number that fits T: "12x", an empty text, a value too large and,
    // for an unsigned T, "-1" are all refused.
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), out, base);
    return error == std::errc() && end == text.data() + text.size() && !text.empty();
}

bool Nothing(SimFaultTarget&, std::string_view) { return true; }

// An empty default marks a fault that takes no value. Functions that take one parse it before
// touching the target, so a refused value changes nothing.
constexpr SimFault FAULTS[] = {
    {"none", "no fault", "", false, Nothing},
    {"absent", "nothing is plugged in", "", false,
     [](SimFaultTarget& t, std::string_view) {
         // Only records the mode in the target; nothing is plugged or unplugged here.
         t.powerOnMode = 0;
         return true;
     }},
    {"update-mode", "it starts in update mode, as after an interrupted update", "", false,
     [](SimFaultTarget& t, std::string_view) {
         t.powerOnMode = 2;
         return true;
     }},
    {"refuse-switch", "it refuses the switch to update mode this many times", "4", false,
     [](SimFaultTarget& t, std::string_view v) {
         uint32_t times = 0;
         if (!ParseNumber(v, times)) return false;
         t.speakerphone.RefuseModeSwitch(times);
         return true;
     }},
    {"vanish", "it vanishes after this many output reports (400: inside the first component)",
     "400", false,
     [](SimFaultTarget& t, std::string_view v) {
         uint32_t reports = 0;
         if (!ParseNumber(v, reports) || reports == 0) return false;
         t.speakerphone.Link().VanishAfterReports(reports);
         return true;
     }},
    {"vanish-on",
     "CODE[:SKIP], the code in hexadecimal: it vanishes when a request with that code comes, "
     "after letting SKIP of them through",
     "0901", false,
     [](SimFaultTarget& t, std::string_view v) {
         // "0901:2" gives code 0x0901 and skip 2, so the third such request makes it vanish.
         // Without a colon, substr takes the whole text and skip stays 0, while "0901:" is refused
         // for its empty number.
         const size_t colon = v.find(':');
         uint32_t code = 0;
         uint32_t skip = 0;
         // The range check keeps the cast to 16 bits below from losing digits: "10901" is refused
         // rather than read as 0901.
         if (!ParseNumber(v.substr(0, colon), code, 16) || code > 0xFFFF ||
             (colon != std::string_view::npos && !ParseNumber(v.substr(colon + 1), skip))) {
             return false;
         }
         t.speakerphone.Link().VanishOnRequest(
             SimScope::ForCode(static_cast<uint16_t>(code)).After(skip).Times(1));
         return true;
     }},
    {"return-after",
     "after vanishing it comes back this many milliseconds later: in update mode once "
     "firmware writing had begun, else in normal mode",
     "1500", false,
     [](SimFaultTarget& t, std::string_view v) {
         int32_t ms = 0;
         // Zero is allowed here, unlike for vanish; only negative times are refused.
         if (!ParseNumber(v, ms) || ms < 0) return false;
         t.speakerphone.ReturnAfterPowerLoss(ms);
         return true;
     }},
    {"no-return", "after the switch to update mode it never comes back", "", false,
     [](SimFaultTarget& t, std::string_view) {
         t.speakerphone.ComeBackOnly(1);
         return true;
     }},
    {"old-version", "after an update it still reports its old versions", "", false,
     [](SimFaultTarget& t, std::string_view) {
         t.speakerphone.KeepOldVersions();
         return true;
     }},
    {"slow", "as slow as a full-speed link: a report every millisecond", "", false,
     [](SimFaultTarget& t, std::string_view) {
         t.speakerphone.Link().PaceReports(1000);
         return true;
     }},
    {"mute", "it takes requests but never answers them", "", false,
     [](SimFaultTarget& t, std::string_view) {
         t.speakerphone.Link().DropAnswers();
         return true;
     }},
    {"mute-after",
     "it answers this many requests, then takes requests but never answers them (5: the "
     "versions in normal mode; back in update mode it answers nothing)",
     "5", false,
     [](SimFaultTarget& t, std::string_view v) {
         uint32_t answered = 0;
         if (!ParseNumber(v, answered)) return false;
         t.speakerphone.Link().DropAnswers(SimScope::All().After(answered));
         return true;
     }},
    {"no-permission", "it is connected, but this user may not open it", "", true,
     [](SimFaultTarget& t, std::string_view) {
         // The bus pointer may be null for other targets. The busOnly flag of this entry makes
         // CheckSimFault refuse it before this runs.
         t.bus->SetOpenError(t.index, HidOpenError::AccessDenied);
         return true;
     }},
    {"late-permission", "each time it appears, this user may open it only so many ms later", "500",
     true,
     [](SimFaultTarget& t, std::string_view v) {
         uint32_t ms = 0;
         if (!ParseNumber(v, ms)) return false;
         t.bus->SetAccessDelay(t.index, ms);
         return true;
     }},
};

// The value is a view, either into the caller's text or of the table's default, so a Named must
// not outlive the text it was found in.
struct Named {
    const SimFault* fault = nullptr;
    std::string_view value;
};

// Names match exactly, case included. "vanish" yields the default "400", "vanish=20" yields "20",
// and "vanish=" yields an empty value, not the default. An unknown name leaves fault null.
Named Find(std::string_view given) {
    const size_t equals = given.find('=');
    const std::string_view name = given.substr(0, equals);
    for (const SimFault& fault : FAULTS) {
        if (fault.name == name) {
            return {&fault, equals == std::string_view::npos ? fault.defaultValue
                                                             : given.substr(equals + 1)};
        }
    }
    return {};
}

}  // namespace

std::span<const SimFault> SimFaults() { return FAULTS; }

// Checks the name, the bus and whether a value is allowed at all, without needing a target.
// Whether the value can be parsed shows only in ApplySimFault, so "vanish=abc" passes here.
std::string CheckSimFault(std::string_view given, bool bus) {
    const Named found = Find(given);
    if (found.fault == nullptr) return "no simulated fault is called " + std::string(given);
    if (found.fault->busOnly && !bus) {
        return "the fault " + std::string(found.fault->name) + " needs the virtual bus";
    }
    if (found.fault->defaultValue.empty() && found.value.size() != 0) {
        return "the fault " + std::string(found.fault->name) + " takes no value";
    }
    return {};
}

std::string ApplySimFault(std::string_view given, SimFaultTarget& target) {
    // Has to come first: it guarantees that found.fault below is not null and that a fault needing
    // the bus has one.
    if (std::string why = CheckSimFault(given, target.bus != nullptr); !why.empty()) return why;
    const Named found = Find(given);
    if (!found.fault->apply(target, found.value)) {
        return "the fault " + std::string(found.fault->name) + " does not take " +
               std::string(found.value);
    }
    return {};
}

std::string SimFaultHelp(bool bus) {
    std::string help;
    for (const SimFault& fault : FAULTS) {
        // Leaves out faults that CheckSimFault would refuse without the bus.
        if (fault.busOnly && !bus) continue;
        help += "  " + std::string(fault.name);
        // Shows the default as an optional value, as in "vanish[=400]".
        if (!fault.defaultValue.empty()) help += "[=" + std::string(fault.defaultValue) + "]";
        help += ": " + std::string(fault.help) + "\n";
    }
    return help;
}

}  // namespace orvane
