/*
 * Checks a firmware image and reports its components, as lines for people and as one JSON object.
 * The load result carries both the findings and the verdict: the loop reports the findings first
 * and Ok is tested after it, so a failed load still shows what was found.
 */
#include "cli/Commands.h"
#include "firmware/FirmFile.h"
#include "firmware/FirmwareImageSlots.h"
#include "resources/Resources.h"
#include "workers/ImageLoader.h"
#include "workers/UpdatePlan.h"

namespace orvane::cli {

nlohmann::json ComponentJson(const ComponentFinding& c) {
    nlohmann::json json = {{"slot", c.slot},
                           {"offset", c.offset},
                           {"kind", FirmKindName(c.slot)},
                           {"size", c.bytesThere},
                           {"version", NarrowAscii(c.version)},
                           {"check", ConditionName(c.condition)}};
    // Left out when the lengths agree, so its presence alone tells of a mismatch between declared
    // and present bytes.
    if (c.declaredLength != c.bytesThere) json["declared"] = c.declaredLength;
    return json;
}

int RunImage(const Output& out, const std::string& file) {
    FirmwareImageSlots slots;
    const ImageLoadResult loaded = file.empty() ? LoadImageBytes(LoadFirmwareImageResource(), slots)
                                                : LoadImageFile(file, slots);
    nlohmann::json components = nlohmann::json::array();
    for (const ComponentFinding& c : loaded.components) {
        components.push_back(ComponentJson(c));
        const std::string version = NarrowAscii(c.version);
        // A finding without a slot is told by its offset, with no kind or version. It is in the
        // JSON all the same, since it was added before this test.
        if (c.slot == FIRM_KIND_NONE) {
            out.Say("offset " + std::to_string(c.offset) + "\t" + std::to_string(c.bytesThere) +
                    " bytes\t" + ConditionName(c.condition));
            continue;
        }
        out.Say(std::string("slot ") + std::to_string(c.slot) + "\t" + FirmKindName(c.slot) + "\t" +
                std::to_string(c.bytesThere) + " bytes\tversion " +
                (version.empty() ? "-" : version) + "\t" + ConditionName(c.condition));
    }
    if (!loaded.Ok()) {
        out.Emit({{"components", components}, {"error", loaded.Describe()}});
        out.Note(loaded.Describe());
        return EXIT_FAILED;
    }
    out.Emit({{"components", components}});
    return EXIT_OK;
}

}  // namespace orvane::cli
