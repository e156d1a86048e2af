#pragma once
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <ostream>
#include <vector>

namespace orvane {

struct RecordedNotification {
    int32_t kind = 0;
    int32_t value = 0;
    bool operator==(const RecordedNotification&) const = default;
    friend void PrintTo(const RecordedNotification& n, std::ostream* os) {
        *os << "(" << n.kind << ", " << n.value << ")";
    }
};

struct RecordedData {
    int32_t code = 0;
    int32_t length = 0;
    // length bytes from the data pointer: the data and the 0 the reader puts after it.
    std::vector<uint8_t> bytes;
};

// The engine's callbacks are plain functions without a user value, so what they
// report goes to one process-wide recorder.
class CallbackRecorder {
public:
    static CallbackRecorder& Instance() {
        static CallbackRecorder recorder;
        return recorder;
    }

    static void OnNotify(int32_t kind, int32_t value) {
        CallbackRecorder& r = Instance();
        {
            std::lock_guard lock(r.m_mutex);
            r.m_notifications.push_back({kind, value});
        }
        r.m_cv.notify_all();
    }

    static void OnData(int32_t code, const uint8_t* data, int32_t length) {
        CallbackRecorder& r = Instance();
        {
            std::lock_guard lock(r.m_mutex);
            r.m_data.push_back({code, length, std::vector<uint8_t>(data, data + length)});
        }
        r.m_cv.notify_all();
    }

    void Clear() {
        std::lock_guard lock(m_mutex);
        m_notifications.clear();
        m_data.clear();
    }

    std::vector<RecordedNotification> Notifications() {
        std::lock_guard lock(m_mutex);
        return m_notifications;
    }

    std::vector<RecordedData> Data() {
        std::lock_guard lock(m_mutex);
        return m_data;
    }

    // Waits until the notification has been recorded; false after timeoutMs.
    bool WaitForNotification(RecordedNotification wanted, int timeoutMs = 5000) {
        std::unique_lock lock(m_mutex);
        return m_cv.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] {
            for (const RecordedNotification& n : m_notifications) {
                if (n == wanted) return true;
            }
            return false;
        });
    }

    // Waits until a data message with this code and these bytes has been recorded.
    bool WaitForData(int32_t code, const std::vector<uint8_t>& bytes, int timeoutMs = 5000) {
        std::unique_lock lock(m_mutex);
        return m_cv.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] {
            for (const RecordedData& d : m_data) {
                if (d.code == code && d.bytes == bytes) return true;
            }
            return false;
        });
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_cv;
    std::vector<RecordedNotification> m_notifications;
    std::vector<RecordedData> m_data;
};

}  // namespace orvane
