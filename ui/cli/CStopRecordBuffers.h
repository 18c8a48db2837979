#pragma once

#include <atomic>
#include <cstddef>
#include <cstring>
#include <string>

#include "CStopRecord.h"

namespace kestrel {

// The two turns of a stop record's texts, shared by both systems' handlers.
// The run's thread writes the turn not in use and then makes it the one in
// use; once a handler has frozen the record, nothing is written any more.
struct StopRecordBuffers {
    struct Turn {
        char out[CStopRecord::kMaxText];
        std::size_t outLength = 0;
        char err[CStopRecord::kMaxText];
        std::size_t errLength = 0;
    };
    Turn turns[2];
    std::atomic<int> current{-1};       // -1: nothing to write yet
    std::atomic<bool> frozen{false};    // a handler reads the record
    std::atomic<bool> finished{false};  // the run writes its own outcome

    void Publish(const std::string& out, const std::string& err) {
        if (frozen.load()) {
            return;
        }
        const int next = current.load() == 0 ? 1 : 0;
        Turn& turn = turns[next];
        turn.outLength = Copy(turn.out, out);
        turn.errLength = Copy(turn.err, err);
        current.store(next);
    }

    // The turn to write, or null when the run has finished on its own.
    const Turn* Freeze() {
        frozen.store(true);
        if (finished.load()) {
            return nullptr;
        }
        const int now = current.load();
        return now < 0 ? nullptr : &turns[now];
    }

private:
    static std::size_t Copy(char* to, const std::string& text) {
        const std::size_t length =
            text.size() < CStopRecord::kMaxText ? text.size() : CStopRecord::kMaxText;
        std::memcpy(to, text.data(), length);
        return length;
    }
};

}  // namespace kestrel
