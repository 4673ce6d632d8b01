/*
 * Turns a JSON text into a tree of JsonValue by recursive descent, and looks members up in the
 * result. parse_json starts a Reader, whose document reads one value through value_of; object and
 * array call value_of again for what they hold. The parsing methods share one position in the text
 * and one error text, and a false from any of them is passed straight up, so nothing is read after
 * a failure.
 */
#include "json.h"

#include <stdlib.h>

#include <string>
#include <utility>

namespace support {

// A linear search, so of two members with the same name the first in the text is found. A value
// that is no object has no members and gives null. The pointer leads into `members` and lasts only
// as long as that vector is left alone.
const JsonValue *JsonValue::member(std::string_view name) const
{
    for (const JsonMember &entry : members) {
        if (entry.name == name) {
            return &entry.value;
        }
    }
    return nullptr;
}

namespace {

// Holds only a view of the text, which must outlive the reader. One reader reads one document:
// neither the position nor the error is ever set back.
class Reader {
  public:
    explicit Reader(std::string_view text) : text_(text) {}

    bool document(JsonValue &value)
    {
        if (!value_of(value, 0)) {
            return false;
        }
        skip_blanks();
        return at_end() || fail("text after the value");
    }

    const std::string &error() const { return error_; }

  private:
    // Deeper nesting than any report has is taken for a runaway text.
    static constexpr int MAX_DEPTH = 64;

    bool at_end() const { return pos_ >= text_.size(); }
    // The '\0' at the end matches no character that the grammar asks for, so callers need no end
    // check of their own. Only string must ask at_end, to tell the end from a real zero byte.
    char peek() const { return at_end() ? '\0' : text_[pos_]; }

    // Keeps the first error, which lies closest to the cause, and ignores those that callers add
    // on the way up. It returns false so that a caller can report and leave in one statement.
    bool fail(const std::string &what)
    {
        if (error_.empty()) {
            error_ = what + " at byte " + std::to_string(pos_);
        }
        return false;
    }

    void skip_blanks()
    {
        while (!at_end() && (peek() == ' ' || peek() == '\t' || peek() == '\n' || peek() == '\r')) {
            ++pos_;
        }
    }

    bool take(char wanted)
    {
        skip_blanks();
        if (peek() != wanted) {
            return fail(std::string("no '") + wanted + "'");
        }
        ++pos_;
        return true;
    }

    // Compares only as many bytes as `expected` has. In "truex" the word is accepted and the "x"
    // is refused by whoever reads on, in document as text after the value.
    bool word(std::string_view expected)
    {
        if (text_.substr(pos_, expected.size()) != expected) {
            return fail("an unknown word");
        }
        pos_ += expected.size();
        return true;
    }

    bool value_of(JsonValue &value, int depth)
    {
        // The outermost value has depth 0, so a value inside 64 containers is still read and one
        // inside 65 is refused. The limit also bounds the recursion, and with it the stack.
        if (depth > MAX_DEPTH) {
            return fail("nesting too deep");
        }
        skip_blanks();
        switch (peek()) {
        case '{':
            return object(value, depth);
        case '[':
            return array(value, depth);
        case '"':
            value.kind = JsonValue::Kind::string;
            return string(value.string);
        case 't':
            value.kind = JsonValue::Kind::boolean;
            value.boolean = true;
            return word("true");
        // `boolean` is already false, because each value is read into a fresh JsonValue; "null"
        // relies on the default kind in the same way.
        case 'f':
            value.kind = JsonValue::Kind::boolean;
            return word("false");
        case 'n':
            return word("null");
        // Whatever starts no other value lands here, the end of the text included, and number
        // refuses it with "no digit".
        default:
            value.kind = JsonValue::Kind::number;
            return number(value.number);
        }
    }

    bool object(JsonValue &value, int depth)
    {
        value.kind = JsonValue::Kind::object;
        ++pos_;
        skip_blanks();
        if (peek() == '}') {
            ++pos_;
            return true;
        }
        while (true) {
            std::string key;
            JsonValue member;
            skip_blanks();
            // This check runs after each comma too, so {"a":1,} fails here. In an array the same
            // slip reaches value_of, which finds "]" where a number should start.
            if (peek() != '"') {
                return fail("no member name");
            }
            if (!string(key) || !take(':') || !value_of(member, depth + 1)) {
                return false;
            }
            value.members.push_back({std::move(key), std::move(member)});
            skip_blanks();
            if (peek() != ',') {
                return take('}');
            }
            ++pos_;
        }
    }

    bool array(JsonValue &value, int depth)
    {
        value.kind = JsonValue::Kind::array;
        ++pos_;
        skip_blanks();
        if (peek() == ']') {
            ++pos_;
            return true;
        }
        while (true) {
            JsonValue item;
            if (!value_of(item, depth + 1)) {
                return false;
            }
            value.items.push_back(std::move(item));
            skip_blanks();
            if (peek() != ',') {
                return take(']');
            }
            ++pos_;
        }
    }

    bool digits()
    {
        size_t start = pos_;
        while (peek() >= '0' && peek() <= '9') {
            ++pos_;
        }
        return pos_ > start || fail("no digit");
    }

    bool number(double &number)
    {
        size_t start = pos_;
        if (peek() == '-') {
            ++pos_;
        }
        // A leading zero stands alone: "01" is read as 0, and the "1" left over makes the caller
        // fail.
        if (peek() == '0') {
            ++pos_;
        } else if (!digits()) {
            return false;
        }
        if (peek() == '.') {
            ++pos_;
            if (!digits()) {
                return false;
            }
        }
        if (peek() == 'e' || peek() == 'E') {
            ++pos_;
            if (peek() == '+' || peek() == '-') {
                ++pos_;
            }
            if (!digits()) {
                return false;
            }
        }
        // The grammar is checked above, so strtod only converts. It needs a terminated string,
        // which a view into the text is not, hence the copy.
        number = strtod(std::string(text_.substr(start, pos_ - start)).c_str(), nullptr);
        return true;
    }

    bool hex4(unsigned &code)
    {
        code = 0;
        for (int i = 0; i < 4; ++i, ++pos_) {
            char c = peek();
            unsigned digit = 0;
            if (c >= '0' && c <= '9') {
                digit = static_cast<unsigned>(c - '0');
            } else if (c >= 'a' && c <= 'f') {
                digit = static_cast<unsigned>(c - 'a' + 10);
            } else if (c >= 'A' && c <= 'F') {
                digit = static_cast<unsigned>(c - 'A' + 10);
            } else {
                return fail("a bad \\u escape");
            }
            code = code * 16 + digit;
        }
        return true;
    }

    // Writes a code point in one to four bytes, the first giving the length and the others
    // carrying six bits each. 0x20ac takes three: 0xe0 | 2, 0x80 | 0x02 and 0x80 | 0x2c, which is
    // e2 82 ac.
    static void append_utf8(std::string &out, unsigned code)
    {
        if (code < 0x80) {
            out += static_cast<char>(code);
        } else if (code < 0x800) {
            out += static_cast<char>(0xc0 | (code >> 6));
            out += static_cast<char>(0x80 | (code & 0x3f));
        } else if (code < 0x10000) {
            out += static_cast<char>(0xe0 | (code >> 12));
            out += static_cast<char>(0x80 | ((code >> 6) & 0x3f));
            out += static_cast<char>(0x80 | (code & 0x3f));
        } else {
            out += static_cast<char>(0xf0 | (code >> 18));
            out += static_cast<char>(0x80 | ((code >> 12) & 0x3f));
            out += static_cast<char>(0x80 | ((code >> 6) & 0x3f));
            out += static_cast<char>(0x80 | (code & 0x3f));
        }
    }

    bool escape(std::string &out)
    {
        char c = peek();
        ++pos_;
        switch (c) {
        case '"':
        case '\\':
        case '/':
            out += c;
            return true;
        case 'b':
            out += '\b';
            return true;
        case 'f':
            out += '\f';
            return true;
        case 'n':
            out += '\n';
            return true;
        case 'r':
            out += '\r';
            return true;
        case 't':
            out += '\t';
            return true;
        case 'u':
            break;
        default:
            return fail("an unknown escape");
        }
        unsigned code = 0;
        if (!hex4(code)) {
            return false;
        }
        if (code >= 0xd800 && code < 0xdc00) {
            unsigned low = 0;
            if (!word("\\u") || !hex4(low) || low < 0xdc00 || low >= 0xe000) {
                return fail("a lone surrogate");
            }
            // Each half carries ten bits: d83d and de00 give 0x10000 + (0x3d << 10) + 0x200 =
            // 0x1f600.
            code = 0x10000 + ((code - 0xd800) << 10) + (low - 0xdc00);
        } else if (code >= 0xdc00 && code < 0xe000) {
            return fail("a lone surrogate");
        }
        append_utf8(out, code);
        return true;
    }

    // One UTF-8 character of two to four bytes, shortest form, no surrogate.
    bool utf8(std::string &out)
    {
        auto byte = [this](size_t at) { return static_cast<unsigned char>(text_[at]); };
        unsigned first = byte(pos_);
        size_t length = first >= 0xf0 && first <= 0xf4 ? 4
                        : first >= 0xe0                ? 3
                        : first >= 0xc2                ? 2
                                                       : 0;
        if (first >= 0xf8 || length == 0 || pos_ + length > text_.size()) {
            return fail("a byte that is not UTF-8");
        }
        // Keeps the payload bits of the first byte: five for length 2, four for 3, three for 4.
        // For e2 82 ac the code starts as 2, then grows to 0x82 and 0x20ac.
        unsigned code = first & (0x3f >> (length - 1));
        for (size_t i = 1; i < length; ++i) {
            if ((byte(pos_ + i) & 0xc0) != 0x80) {
                return fail("a byte that is not UTF-8");
            }
            code = (code << 6) | (byte(pos_ + i) & 0x3f);
        }
        // Indexed by length, the smallest code that needs so many bytes. e0 80 80 decodes to 0,
        // below 0x800, and is refused as overlong.
        static constexpr unsigned SMALLEST[] = {0, 0, 0x80, 0x800, 0x10000};
        if (code < SMALLEST[length] || code > 0x10ffff || (code >= 0xd800 && code < 0xe000)) {
            return fail("a byte that is not UTF-8");
        }
        out.append(text_.substr(pos_, length));
        pos_ += length;
        return true;
    }

    // Entered with the position on the opening quote, and leaves it after the closing one. Text is
    // appended to `out`, so the caller must pass an empty string.
    bool string(std::string &out)
    {
        ++pos_;
        while (true) {
            if (at_end()) {
                return fail("an unended string");
            }
            unsigned char c = static_cast<unsigned char>(peek());
            if (c == '"') {
                ++pos_;
                return true;
            }
            if (c < 0x20) {
                return fail("a control character in a string");
            }
            if (c == '\\') {
                ++pos_;
                if (!escape(out)) {
                    return false;
                }
            } else if (c >= 0x80) {
                if (!utf8(out)) {
                    return false;
                }
            } else {
                out += static_cast<char>(c);
                ++pos_;
            }
        }
    }

    std::string_view text_;
    size_t pos_ = 0;
    std::string error_;
};

} // namespace

// `value` is cleared first, so nothing from an earlier call survives, but after a failure it may
// hold the part read so far. `error` is written only on failure.
bool parse_json(std::string_view text, JsonValue &value, std::string &error)
{
    Reader reader(text);
    value = JsonValue();
    if (reader.document(value)) {
        return true;
    }
    error = reader.error();
    return false;
}

} // namespace support
