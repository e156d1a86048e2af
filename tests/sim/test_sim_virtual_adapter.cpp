/*
 * Drives the simulated device through the host's own CHidDevice, with an in-process bus in place
 * of real hardware. The fixture selects the bus as HID backend, and a test then has to call Make
 * and Plug before anything can be opened. A request written by the host crosses the bus to the
 * adapter and reaches the shared SimLink as 64 bytes; the answer comes back the same way.
 */
#include <gtest/gtest.h>

#include <array>
#include <memory>

#include "hid/CHidDevice.h"
#include "hid/HidBackend.h"
#include "sim/SimVirtualAdapter.h"

namespace orvane {
namespace {

class SimVirtualAdapterTest : public ::testing::Test {
protected:
    void SetUp() override { SelectHidBackend(&m_bus); }
    // The host lets go of its handle first, then the adapter goes, and the backend is deselected
    // last, while m_bus still exists.
    void TearDown() override {
        m_host.CloseDevice();
        m_adapter.reset();
        SelectHidBackend(nullptr);
    }

    void Make(bool reportIdOne) {
        SimVirtualAdapter::Options options;
        options.reportIdOne = reportIdOne;
        m_adapter = std::make_unique<SimVirtualAdapter>(m_bus, m_sim, options);
    }

    bool Open(uint16_t productId) {
        // 64 is the payload length each way; the reports on the bus have 65 bytes with the ID in
        // front.
        return m_host.OpenDevice(ORVANE12_VENDOR_ID, productId, 64, 64, 0) != nullptr;
    }

    // Declared first and so destroyed last, after the adapter and the host that use it.
    VirtualHidBus m_bus;
    std::shared_ptr<SimLink> m_sim = std::make_shared<SimLink>();
    std::unique_ptr<SimVirtualAdapter> m_adapter;
    CHidDevice m_host;
};

class SimVirtualAdapterReportIdTest : public SimVirtualAdapterTest,
                                      public ::testing::WithParamInterface<bool> {};

TEST_P(SimVirtualAdapterReportIdTest, CarriesRequestAndAnswerAsWholeReports) {
    const bool reportIdOne = GetParam();
    Make(reportIdOne);
    m_adapter->Plug();
    ASSERT_TRUE(Open(ORVANE12_PRODUCT_ID_NORMAL));
    EXPECT_EQ(m_host.Record()->caps.InputReportByteLength, 65);
    EXPECT_EQ(m_host.Record()->caps.OutputReportByteLength, 65);
    EXPECT_EQ(m_host.Record()->outputReportId, reportIdOne ? 1 : 0);

    std::array<uint8_t, 64> request{0x80, 0x02, 0x06, 0x00, 0x21, 0x00, 0x00, 0x00, 0x00};
    ASSERT_EQ(m_host.WriteReport(request.data(), 500), 1);
    ASSERT_EQ(m_sim->ReceivedReports().size(), 1u);
    EXPECT_EQ(m_sim->ReceivedReports()[0], request);

    std::array<uint8_t, 64> answer{};
    ASSERT_EQ(m_host.ReadReport(answer.data(), 1000), 1);
    const std::array<uint8_t, 64> expected{0x83, 0x03, 0x06, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00};
    EXPECT_EQ(answer, expected);
}

INSTANTIATE_TEST_SUITE_P(ReportId, SimVirtualAdapterReportIdTest, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "One" : "None"; });

TEST_F(SimVirtualAdapterTest, RefusesAReportWithAnotherId) {
    Make(true);
    m_adapter->Plug();
    HidOpenError error = HidOpenError::None;
    std::unique_ptr<HidHandle> handle = m_bus.Open(m_adapter->Interface()->Path(), error);
    ASSERT_TRUE(handle);
    // Opened on the bus directly, so the test sets the ID byte itself. The same report passes once
    // that byte is 1, and a count of 1 shows that the refused one never reached the model.
    std::array<uint8_t, 65> report{0x00, 0x80, 0x02, 0x06};
    EXPECT_FALSE(handle->Write(report.data(), report.size(), 500));
    report[0] = 0x01;
    EXPECT_TRUE(handle->Write(report.data(), report.size(), 500));
    EXPECT_EQ(m_sim->RequestCount(), 1u);
}

TEST_F(SimVirtualAdapterTest, PlugsUnderTheProductIdItIsGiven) {
    Make(false);
    m_adapter->Plug(ORVANE12_PRODUCT_ID_UPDATE);
    EXPECT_FALSE(Open(ORVANE12_PRODUCT_ID_NORMAL));
    EXPECT_TRUE(Open(ORVANE12_PRODUCT_ID_UPDATE));
    m_host.CloseDevice();
    // Without an argument the adapter goes back to the normal product ID, and the update ID leaves
    // the bus.
    m_adapter->Plug();
    EXPECT_TRUE(Open(ORVANE12_PRODUCT_ID_NORMAL));
    EXPECT_FALSE(Open(ORVANE12_PRODUCT_ID_UPDATE));
}

TEST_F(SimVirtualAdapterTest, VanishingDeviceLeavesTheBus) {
    Make(false);
    m_adapter->Plug();
    ASSERT_TRUE(Open(ORVANE12_PRODUCT_ID_NORMAL));
    m_sim->Vanish();
    EXPECT_FALSE(m_adapter->IsPlugged());
    std::array<uint8_t, 64> buffer{0x80, 0x02, 0x06};
    EXPECT_EQ(m_host.WriteReport(buffer.data(), 500), 0);
    // With no timeout to end it, this read returns only because the device is gone; otherwise the
    // test would hang.
    EXPECT_EQ(m_host.ReadReport(buffer.data(), WAIT_FOREVER), 0);
    m_host.CloseDevice();
    EXPECT_FALSE(Open(ORVANE12_PRODUCT_ID_NORMAL));
}

}  // namespace
}  // namespace orvane
