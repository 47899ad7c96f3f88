#pragma once
// Many JSON texts back to back in one buffer, with the end of each: rendering a stream of
// messages then allocates only while the buffer and the list of ends still grow.

#include <cstddef>
#include <string_view>
#include <vector>

#include "common/expected.h"
#include "common/text_buffer.h"
#include "protocol/insole_resp.h"
#include "protocol/json/insole_resp_json.h"

namespace zris::json {

class JsonTexts {
public:
    size_t size() const { return ends_.size(); }
    bool empty() const { return ends_.empty(); }
    std::string_view operator[](size_t index) const {
        size_t begin = index == 0 ? 0 : ends_[index - 1];
        return text_.view().substr(begin, ends_[index] - begin);
    }

    // Renders `message` as the next text; on failure, running out of memory included, the list is
    // unchanged.
    Expected<std::string_view, InvalidVariant> append(const InsoleResp& message) {
        size_t size_before = text_.size();
        ends_.push_back(size_before);  // room for the end first, so a finished text always gets it
        try {
            auto text = render_insole_resp_json(message, text_);
            if (text) {
                ends_.back() = text_.size();
            } else {
                ends_.pop_back();
            }
            return text;
        } catch (...) {
            ends_.pop_back();
            text_.truncate(size_before);  // a text cut short leaves nothing behind
            throw;
        }
    }

    // Forgets the texts and keeps the memory.
    void clear() {
        text_.clear();
        ends_.clear();
    }
    // Forgets the texts and gives the memory back.
    void release() {
        text_.release();
        ends_ = std::vector<size_t>();
    }

private:
    TextBuffer text_;
    std::vector<size_t> ends_;
};

}  // namespace zris::json
