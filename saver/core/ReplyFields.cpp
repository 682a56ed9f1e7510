// Splitting a stats reply into its fields.
#include "ReplyFields.h"

namespace vigil::saver {

// Cuts a text at every bar and keeps empty fields: "a||b" gives "a", "" and "b", and an empty text
// gives one empty field.
std::vector<std::string> split_fields(std::string_view text) {
    std::vector<std::string> fields;
    std::size_t start = 0;
    for (;;) {
        const std::size_t bar = text.find('|', start);
        if (bar == std::string_view::npos) {
            fields.emplace_back(text.substr(start));
            return fields;
        }
        fields.emplace_back(text.substr(start, bar - start));
        start = bar + 1;
    }
}

}  // namespace vigil::saver
