// The uhid adapter against a socket that stands in for /dev/uhid (one whole event per
// message); against the kernel itself it is tested in the virtual machine.
#include <gtest/gtest.h>
#include <linux/uhid.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "hid/hidraw/ReportDescriptor.h"
#include "sim/SimUhidAdapter.h"
#include "tests/support/WaitUntil.h"

using namespace orvane;

namespace {

// The kernel's side of each uhid descriptor the adapter opens.
class FakeUhid {
public:
    ~FakeUhid() {
        for (int fd : m_peers) close(fd);
    }

    SimUhidAdapter::OpenFn Opener() {
        return [this] {
            int fds[2];
            if (socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, fds) != 0) return -1;
            std::lock_guard lock(m_mutex);
            m_peers.push_back(fds[1]);
            return fds[0];
        };
    }

    int Peer(size_t index) {
        std::lock_guard lock(m_mutex);
        return index < m_peers.size() ? m_peers[index] : -1;
    }

    // The next event of that descriptor, or one of type 0xFFFF after 5 s.
    static uhid_event Next(int fd) {
        uhid_event event{};
        event.type = 0xFFFF;
        pollfd pfd{fd, POLLIN, 0};
        if (poll(&pfd, 1, 5000) == 1 && read(fd, &event, sizeof(event)) > 0) return event;
        event.type = 0xFFFF;
        return event;
    }

    // Skips what comes before an event of that type (answers, say).
    static uhid_event NextOfType(int fd, uint32_t type) {
        for (;;) {
            const uhid_event event = Next(fd);
            if (event.type == type || event.type == 0xFFFF) return event;
        }
    }

    static void Send(int fd, const uhid_event& event) {
        ASSERT_EQ(write(fd, &event, sizeof(event)), static_cast<ssize_t>(sizeof(event)));
    }

    static uhid_event Output(std::vector<uint8_t> bytes) {
        uhid_event event{};
        event.type = UHID_OUTPUT;
        event.u.output.rtype = UHID_OUTPUT_REPORT;
        event.u.output.size = static_cast<uint16_t>(bytes.size());
        std::memcpy(event.u.output.data, bytes.data(), bytes.size());
        return event;
    }

private:
    std::mutex m_mutex;
    std::vector<int> m_peers;
};

std::vector<uint8_t> Payload(uint8_t first) {
    std::vector<uint8_t> payload(64);
    for (size_t i = 0; i < payload.size(); ++i) payload[i] = static_cast<uint8_t>(first + i);
    return payload;
}

bool WaitFor(const std::function<bool()>& condition) { return test::WaitUntil(condition); }

struct ReportCase {
    const char* name;
    bool reportIdOne;
    std::vector<uint8_t> descriptor;
};

void PrintTo(const ReportCase& c, std::ostream* os) { *os << c.name; }

const ReportCase REPORT_CASES[] = {
    {"WithoutReportIds", false, {0x06, 0x00, 0xFF, 0x09, 0x01, 0xA1, 0x01, 0x15, 0x00,
                                 0x26, 0xFF, 0x00, 0x75, 0x08, 0x95, 0x40, 0x09, 0x02,
                                 0x81, 0x02, 0x09, 0x03, 0x91, 0x02, 0xC0}},
    {"ReportIdOne", true, {0x06, 0x00, 0xFF, 0x09, 0x01, 0xA1, 0x01, 0x85, 0x01,
                           0x15, 0x00, 0x26, 0xFF, 0x00, 0x75, 0x08, 0x95, 0x40,
                           0x09, 0x02, 0x81, 0x02, 0x09, 0x03, 0x91, 0x02, 0xC0}},
};

class UhidReports : public ::testing::TestWithParam<ReportCase> {
protected:
    SimUhidAdapter::Options Options() const {
        SimUhidAdapter::Options options;
        options.vendorId = 0x4F52;
        options.productId = 0x0C12;
        options.reportIdOne = GetParam().reportIdOne;
        options.label = "t";
        return options;
    }
};

TEST_P(UhidReports, CreatesAVendorDeviceWith64ByteReports) {
    FakeUhid uhid;
    auto model = std::make_shared<SimLink>();
    SimUhidAdapter adapter(model, Options(), uhid.Opener());
    ASSERT_TRUE(adapter.Plug()) << adapter.Error();

    const uhid_event event = FakeUhid::Next(uhid.Peer(0));
    ASSERT_EQ(event.type, 11u);  // UHID_CREATE2
    const uhid_create2_req& create = event.u.create2;
    EXPECT_EQ(create.vendor, 0x4F52u);
    EXPECT_EQ(create.product, 0x0C12u);
    EXPECT_EQ(create.bus, 0x03);  // USB
    EXPECT_STREQ(reinterpret_cast<const char*>(create.uniq), "orvane-sim:t:1");
    // The port it sits on: the same on every plug, with the interface number behind it.
    EXPECT_STREQ(reinterpret_cast<const char*>(create.phys), "orvane-sim-t/input0");
    const std::vector<uint8_t> descriptor(create.rd_data, create.rd_data + create.rd_size);
    EXPECT_EQ(descriptor, GetParam().descriptor);

    // What the hidraw backend makes of it: 65-byte reports, the payload lengths it opens with.
    const ReportDescriptorInfo info = ParseReportDescriptor(descriptor);
    EXPECT_TRUE(info.Valid());
    EXPECT_EQ(info.inputReportByteLength, 65);
    EXPECT_EQ(info.outputReportByteLength, 65);
    EXPECT_EQ(info.usesReportIds, GetParam().reportIdOne);
    EXPECT_EQ(info.outputReportId, GetParam().reportIdOne ? 1 : 0);
}

// The kernel hands on the report as written, ID byte first (0 without IDs); the model
// gets the 64 bytes behind it, and its answers go back with the ID byte only when numbered.
TEST_P(UhidReports, CarriesPayloadsBothWays) {
    FakeUhid uhid;
    auto model = std::make_shared<SimLink>();
    SimUhidAdapter adapter(model, Options(), uhid.Opener());
    ASSERT_TRUE(adapter.Plug());
    const int peer = uhid.Peer(0);
    ASSERT_EQ(FakeUhid::Next(peer).type, 11u);

    std::vector<uint8_t> written = {static_cast<uint8_t>(GetParam().reportIdOne ? 1 : 0)};
    const std::vector<uint8_t> out = Payload(0x10);
    written.insert(written.end(), out.begin(), out.end());
    FakeUhid::Send(peer, FakeUhid::Output(written));
    ASSERT_TRUE(WaitFor([&] { return model->ReceivedReports().size() == 1; }));
    const SimReport received = model->ReceivedReports()[0];
    EXPECT_EQ(std::vector<uint8_t>(received.begin(), received.end()), out);

    const std::vector<uint8_t> in = Payload(0x90);
    model->SendRawReport(in.data());
    const uhid_event input = FakeUhid::Next(peer);
    ASSERT_EQ(input.type, 12u);  // UHID_INPUT2
    std::vector<uint8_t> expected;
    if (GetParam().reportIdOne) expected.push_back(1);
    expected.insert(expected.end(), in.begin(), in.end());
    EXPECT_EQ(std::vector<uint8_t>(input.u.input2.data, input.u.input2.data + input.u.input2.size),
              expected);

    const SimUhidAdapter::Instance instance = adapter.Instances().at(0);
    EXPECT_EQ(instance.outputs, 1u);
    EXPECT_EQ(instance.inputs, 1u);
    EXPECT_EQ(instance.badOutputs, 0u);
}

// Reports of another length or ID are the host's fault: counted, never handed on.
TEST_P(UhidReports, KeepsReportsOfAnotherShapeFromTheModel) {
    FakeUhid uhid;
    auto model = std::make_shared<SimLink>();
    SimUhidAdapter adapter(model, Options(), uhid.Opener());
    ASSERT_TRUE(adapter.Plug());
    const int peer = uhid.Peer(0);
    ASSERT_EQ(FakeUhid::Next(peer).type, 11u);

    const uint8_t wrongId = GetParam().reportIdOne ? 2 : 1;
    std::vector<uint8_t> shortReport(9, 0);
    shortReport[0] = GetParam().reportIdOne ? 1 : 0;
    std::vector<uint8_t> otherId = {wrongId};
    const std::vector<uint8_t> payload = Payload(0);
    otherId.insert(otherId.end(), payload.begin(), payload.end());
    FakeUhid::Send(peer, FakeUhid::Output(shortReport));
    FakeUhid::Send(peer, FakeUhid::Output(otherId));
    ASSERT_TRUE(WaitFor([&] { return adapter.Instances().at(0).badOutputs == 2; }));
    EXPECT_EQ(adapter.Instances().at(0).outputs, 0u);
    EXPECT_EQ(model->WritesAttempted(), 0u);
}

INSTANTIATE_TEST_SUITE_P(SimUhidAdapter, UhidReports, ::testing::ValuesIn(REPORT_CASES),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(SimUhidAdapter, RefusesRequestsForReports) {
    FakeUhid uhid;
    SimUhidAdapter adapter(std::make_shared<SimLink>(), {}, uhid.Opener());
    ASSERT_TRUE(adapter.Plug());
    const int peer = uhid.Peer(0);
    ASSERT_EQ(FakeUhid::Next(peer).type, 11u);

    uhid_event request{};
    request.type = UHID_GET_REPORT;
    request.u.get_report.id = 7;
    request.u.get_report.rnum = 0;
    request.u.get_report.rtype = UHID_FEATURE_REPORT;
    FakeUhid::Send(peer, request);
    const uhid_event reply = FakeUhid::Next(peer);
    ASSERT_EQ(reply.type, 10u);  // UHID_GET_REPORT_REPLY
    EXPECT_EQ(reply.u.get_report_reply.id, 7u);
    EXPECT_NE(reply.u.get_report_reply.err, 0);
}

// A restart in the other mode is a new device: destroyed, then created under the other ID.
TEST(SimUhidAdapter, UnplugDestroysAndPlugCreatesANewDevice) {
    FakeUhid uhid;
    SimUhidAdapter adapter(std::make_shared<SimLink>(), {}, uhid.Opener());
    ASSERT_TRUE(adapter.Plug(0x0C12));
    ASSERT_EQ(FakeUhid::Next(uhid.Peer(0)).type, 11u);
    adapter.Unplug();
    EXPECT_EQ(FakeUhid::Next(uhid.Peer(0)).type, 1u);  // UHID_DESTROY
    EXPECT_FALSE(adapter.IsPlugged());

    ASSERT_TRUE(adapter.Plug(0x0D12));
    const uhid_event create = FakeUhid::Next(uhid.Peer(1));
    ASSERT_EQ(create.type, 11u);
    EXPECT_EQ(create.u.create2.product, 0x0D12u);
    const auto instances = adapter.Instances();
    ASSERT_EQ(instances.size(), 2u);
    EXPECT_TRUE(instances[0].destroyed);
    EXPECT_FALSE(instances[1].destroyed);
    EXPECT_EQ(instances[1].uniq, adapter.CurrentUniq());
}

// The model vanishes while it takes a report, on the device's own event thread: the
// device is destroyed at once, and the thread is joined later without a deadlock.
TEST(SimUhidAdapter, ModelVanishingOnTheEventThreadDestroysTheDevice) {
    FakeUhid uhid;
    auto model = std::make_shared<SimLink>();
    auto adapter =
        std::make_unique<SimUhidAdapter>(model, SimUhidAdapter::Options{}, uhid.Opener());
    ASSERT_TRUE(adapter->Plug());
    const int peer = uhid.Peer(0);
    ASSERT_EQ(FakeUhid::Next(peer).type, 11u);
    model->VanishAfterReports(2);

    std::vector<uint8_t> report = {0};
    report.resize(65, 0);
    FakeUhid::Send(peer, FakeUhid::Output(report));
    FakeUhid::Send(peer, FakeUhid::Output(report));
    EXPECT_EQ(FakeUhid::NextOfType(peer, UHID_DESTROY).type, 1u);
    EXPECT_TRUE(WaitFor([&] { return !adapter->IsPlugged(); }));
    EXPECT_TRUE(adapter->Instances().at(0).destroyed);

    // Plugging again joins the finished thread first.
    ASSERT_TRUE(adapter->Plug());
    EXPECT_EQ(FakeUhid::Next(uhid.Peer(1)).type, 11u);
    adapter.reset();
}

TEST(SimUhidAdapter, PlugFailsWithAReasonWhenUhidCannotBeOpened) {
    SimUhidAdapter adapter(nullptr, {}, [] {
        errno = ENOENT;
        return -1;
    });
    EXPECT_FALSE(adapter.Plug());
    EXPECT_NE(adapter.Error().find("/dev/uhid"), std::string::npos) << adapter.Error();
    EXPECT_FALSE(adapter.IsPlugged());
}

}  // namespace
