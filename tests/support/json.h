// A strict reader of JSON texts, for the tests of the reports that the tools write: a text that any
// JSON reader would refuse (a bare control character, a byte that is not UTF-8, a trailing comma)
// is refused here too.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace support {

struct JsonMember;

struct JsonValue {
    enum class Kind { null, boolean, number, string, array, object };
    Kind kind = Kind::null;
    bool boolean = false;
    double number = 0;
    std::string string; // a string's value, its escapes decoded, as UTF-8
    std::vector<JsonValue> items;
    std::vector<JsonMember> members; // in the order of the text

    // The member of an object named `name`, or null when there is none.
    const JsonValue *member(std::string_view name) const;
};

struct JsonMember {
    std::string name;
    JsonValue value;
};

// Reads `text`, which must be one JSON value and nothing else but white space; on failure `error`
// says what and at which byte.
bool parse_json(std::string_view text, JsonValue &value, std::string &error);

} // namespace support
