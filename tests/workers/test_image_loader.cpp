// Images are checked whole before anything can be written: a damaged one loads nothing.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "firmware/FirmFile.h"
#include "protocol/Timeouts.h"
#include "sim/SimBusDevice.h"
#include "tests/support/ScratchFolder.h"
#include "tools/ImageGen.h"
#include "workers/ImageLoader.h"
#include "workers/UpdateSession.h"

using namespace orvane;

namespace {

using Bytes = std::vector<uint8_t>;

// Makes a whole, undamaged UAMC component of 20000 bytes. MakeImage puts components back to back
// from byte 0, so in {Uamc(), Fwup()} the FWUP one starts at byte 20000 and the image is 29000
// bytes long. The cuts and offsets below count on these sizes.
Bytes Uamc(const char* version = "1.04") {
    return imagegen::MakeComponent(FIRM_KIND_UAMC, 20000, version);
}
Bytes Fwup(const char* version = "1.04") {
    return imagegen::MakeComponent(FIRM_KIND_FWUP, 9000, version);
}

// The length field of a UAMC, FWUP or FQI component sits at 0x60.
void SetDeclaredLength(Bytes& component, uint32_t length) {
    // Lowest byte first: 100 becomes 64 00 00 00 in hex. Only the field changes; the component
    // keeps its real size, so the declared and actual lengths then disagree.
    for (int i = 0; i < 4; ++i) component[0x60 + i] = static_cast<uint8_t>(length >> (8 * i));
}

// One image and what loading it must give. The image is a function, so it is built when its test
// runs and not while the table is set up.
struct DamageCase {
    const char* name;
    std::function<Bytes()> image;
    ImageLoadStatus status;
    // Of the findings: the slot and condition of the last one, and how many there are.
    size_t findings;
    int lastSlot;
    ComponentCondition lastCondition;
};

const DamageCase CASES[] = {
    {"WholeImage",
     [] {
         return imagegen::MakeImage({Uamc(), Fwup()});
     },
     ImageLoadStatus::Ok, 2, FIRM_KIND_FWUP, ComponentCondition::Ok},
    {"CutInsideTheSecondComponent",
     [] {
         Bytes image = imagegen::MakeImage({Uamc(), Fwup()});
         // 28000 of 29000 bytes stay: the UAMC component is whole and the FWUP one has 8000 of its
         // 9000.
         image.resize(image.size() - 1000);
         return image;
     },
     ImageLoadStatus::Damaged, 2, FIRM_KIND_FWUP, ComponentCondition::CutShort},
    {"SecondComponentFailsItsCheck",
     [] {
         Bytes fwup = Fwup();
         // Offset 0x300 lies past the length field, so the declared 9000 bytes still fit and only
         // the check of the content can fail.
         fwup[0x300] ^= 0xFF;  // a body byte
         return imagegen::MakeImage({Uamc(), fwup});
     },
     ImageLoadStatus::Damaged, 2, FIRM_KIND_FWUP, ComponentCondition::CheckFailed},
    {"OlderImageWithADamagedComponent",
     [] {
         Bytes uamc = Uamc("1.02");
         // One flipped bit in the first component. The last finding is still Ok, which shows that
         // the loader goes on to the second component after a failed check, and that an earlier
         // bad component is enough to make the whole image Damaged.
         uamc[0x1000] ^= 0x01;
         return imagegen::MakeImage({uamc, Fwup("1.02")});
     },
     ImageLoadStatus::Damaged, 2, FIRM_KIND_FWUP, ComponentCondition::Ok},
    {"FirstComponentTooShortForItsKind",
     [] {
         Bytes uamc = Uamc();
         // A length too short for the kind ends the search: only one finding is expected, and the
         // intact FWUP component behind it is not listed.
         SetDeclaredLength(uamc, 100);
         return imagegen::MakeImage({uamc, Fwup()});
     },
     ImageLoadStatus::Damaged, 1, FIRM_KIND_UAMC, ComponentCondition::TooShort},
    {"DeclaredLengthZero",
     [] {
         Bytes fwup = Fwup();
         // A zero length must be reported as TooShort; a loader that stepped ahead by it would
         // stay at the same byte.
         SetDeclaredLength(fwup, 0);
         return imagegen::MakeImage({Uamc(), fwup});
     },
     ImageLoadStatus::Damaged, 2, FIRM_KIND_FWUP, ComponentCondition::TooShort},
    {"NoComponentAtAll", [] { return Bytes(300, 0x5A); }, ImageLoadStatus::NoComponent, 0,
     FIRM_KIND_NONE, ComponentCondition::Ok},
};

class ImageLoaderTest : public ::testing::TestWithParam<DamageCase> {};

TEST_P(ImageLoaderTest, ChecksTheWholeImage) {
    const DamageCase& c = GetParam();
    const Bytes image = c.image();
    FirmwareImageSlots slots;
    const ImageLoadResult result = LoadImageBytes(image, slots);
    EXPECT_EQ(result.status, c.status);
    // Asserted, not just expected, because back() on an empty list below would be undefined.
    ASSERT_EQ(result.components.size(), c.findings);
    if (c.findings > 0) {
        EXPECT_EQ(result.components.back().slot, c.lastSlot);
        EXPECT_EQ(result.components.back().condition, c.lastCondition);
    }
    if (c.status == ImageLoadStatus::Ok) {
        EXPECT_TRUE(slots.HasImageData());
        EXPECT_EQ(result.Damage(), nullptr);
    } else {
        // Nothing of it stays to be written in part.
        EXPECT_FALSE(slots.HasImageData());
    }
    if (c.status == ImageLoadStatus::Damaged) {
        // Must stop here on null, since the next check reads the slot through this pointer. The
        // text has to name the component that Damage() points to, whichever it is.
        ASSERT_NE(result.Damage(), nullptr);
        EXPECT_NE(result.Describe().find(FirmKindName(result.Damage()->slot)), std::string::npos)
            << result.Describe();
    }
}

INSTANTIATE_TEST_SUITE_P(Images, ImageLoaderTest, ::testing::ValuesIn(CASES),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(ImageLoaderDescribe, NamesTheComponentAndWhy) {
    Bytes image = imagegen::MakeImage({Uamc(), Fwup()});
    image.resize(image.size() - 1000);
    FirmwareImageSlots slots;
    const ImageLoadResult result = LoadImageBytes(image, slots);
    EXPECT_EQ(result.Describe(),
              "The built-in image is damaged and was not loaded: its FWUP component (at byte "
              "20000) is cut short: it declares 9000 bytes and 8000 are there.");
}

class ImageFileTest : public ::testing::Test {
protected:
    std::string Write(const std::string& name, const std::vector<uint8_t>& bytes) {
        return m_folder.Write(name, bytes);
    }
    testing_support::ScratchFolder m_folder{"orvane12-image-test"};
    // Declared after m_folder because members are initialized in order of declaration and this one
    // calls m_folder.Path().
    const std::filesystem::path& m_dir = m_folder.Path();
};

TEST_F(ImageFileTest, FilesThatCannotBeReadLeaveTheImageAsItWas) {
    FirmwareImageSlots slots;
    // Fills the slots first, so that the checks below can tell an image left alone from one that
    // was cleared.
    ASSERT_TRUE(LoadImageFile(Write("good.bin", imagegen::MakeImage({Uamc()})), slots).Ok());

    EXPECT_EQ(LoadImageFile((m_dir / "missing.bin").string(), slots).status,
              ImageLoadStatus::CannotOpen);
    EXPECT_TRUE(slots.HasImageData());

    const std::string huge = Write("huge.bin", {});
    std::filesystem::resize_file(huge, MAX_IMAGE_FILE_BYTES + 1);  // sparse
    EXPECT_EQ(LoadImageFile(huge, slots).status, ImageLoadStatus::TooLarge);
    EXPECT_TRUE(slots.HasImageData());

    // A file that was read but is damaged leaves nothing.
    Bytes cut = imagegen::MakeImage({Uamc(), Fwup()});
    cut.resize(cut.size() - 1);
    EXPECT_EQ(LoadImageFile(Write("cut.bin", cut), slots).status, ImageLoadStatus::Damaged);
    EXPECT_FALSE(slots.HasImageData());
}

// Only a regular file is read: a directory is refused, says what it is, and leaves the
// image as it was. (Pipes and devices: linux/test_image_file_kinds.cpp.)
TEST_F(ImageFileTest, ADirectoryIsRefused) {
    FirmwareImageSlots slots;
    ASSERT_TRUE(LoadImageFile(Write("good.bin", imagegen::MakeImage({Uamc()})), slots).Ok());
    const ImageLoadResult directory = LoadImageFile(m_dir.string(), slots);
    EXPECT_EQ(directory.status, ImageLoadStatus::Directory);
    EXPECT_EQ(directory.Describe(), m_dir.string() + " is a directory, not a firmware image file.");
    EXPECT_TRUE(slots.HasImageData());
}

// A damaged image is refused whole: the session has nothing to write, and the device
// sees not a single request of an update.
TEST(DamagedImageSession, NothingIsSentEvenWhenAskedToWrite) {
    SetAnswerTimeoutCapForTesting(1000);
    SimSpeakerphone::Options options;
    options.restartMs = 30;
    SimBusDevice sim(options);
    sim.Speakerphone().PowerOn(DEVICE_MODE_NORMAL);
    UpdateSession session;
    session.Timings().watchIntervalMs = 5;
    Bytes image = imagegen::MakeImage({Uamc(), Fwup()});
    // Byte 24000 of 29000, which is 4000 bytes into the FWUP component.
    image[image.size() - 5000] ^= 0xFF;
    EXPECT_EQ(session.LoadImage(image).status, ImageLoadStatus::Damaged);
    // Waits for the report so that requests made on the device's arrival are already in the count
    // taken next; otherwise they could look like update traffic.
    ASSERT_TRUE(session.WaitForFirstReport());
    const size_t versionReads = sim.Link().RequestCount();
    EXPECT_EQ(session.StartUpdate(), UpdateStart::NothingToWrite);
    EXPECT_FALSE(session.IsUpdating());
    EXPECT_EQ(sim.Link().RequestCount(), versionReads);
    EXPECT_EQ(sim.Speakerphone().ModeSwitches(), 0u);
    SetAnswerTimeoutCapForTesting(0);
}

}  // namespace
