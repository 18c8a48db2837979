#pragma once

#include <gtest/gtest.h>

#include <ostream>
#include <span>
#include <string>
#include <vector>

#include "AddressText.h"
#include "ResultCodes.h"

namespace kestrel {

// Address texts and what becomes of each: the dialog's check, which reads
// every dot-separated piece the way the C library's atoi does; the form the
// connect reads the text as; and the connect's result. Only four decimal
// numbers joined by dots, or a host name, are connected to: every other form
// the C library reads as an address names another address than the one the
// user sees ("127.1.2" would be 127.1.0.2, so "192.168.1" would reach
// 192.168.0.1) and is refused at once. So an address can pass the dialog's
// check and still be refused by the connect.
struct AddressCase {
    const char* name;
    const char* text;    // nullptr: no text at all (only the connect can be given that)
    bool dialogAccepts;  // the dialog's check lets it through
    AddressForm form;
    const char* quad;   // a DottedQuad's address, written without leading zeros
    int connectResult;  // RC_OK: the connect starts (to the address, or a lookup of the name)
};

inline void PrintTo(const AddressCase& c, std::ostream* os) {
    *os << c.name;
}

// The test's name for a case.
inline std::string AddressCaseName(const ::testing::TestParamInfo<AddressCase>& info) {
    return info.param.name;
}

constexpr bool kAccepted = true;
constexpr bool kRefused = false;

inline std::span<const AddressCase> AllAddressCases() {
    using enum AddressForm;
    static const AddressCase cases[] = {
        // Four decimal numbers.
        {"Plain", "192.168.0.1", kAccepted, DottedQuad, "192.168.0.1", RC_OK},
        {"TenNet", "10.0.0.1", kAccepted, DottedQuad, "10.0.0.1", RC_OK},
        {"Last255", "1.2.3.255", kAccepted, DottedQuad, "1.2.3.255", RC_OK},
        {"Three255", "255.255.255.0", kAccepted, DottedQuad, "255.255.255.0", RC_OK},
        {"Three0", "0.0.0.255", kAccepted, DottedQuad, "0.0.0.255", RC_OK},
        // "192.168.000.010" is 192.168.0.10, not 192.168.0.8.
        {"LeadingZeros", "192.168.000.010", kAccepted, DottedQuad, "192.168.0.10", RC_OK},
        {"Unspecified", "0.0.0.0", kRefused, DottedQuad, "0.0.0.0", RC_BAD_ADDRESS},
        {"Multicast", "224.0.0.1", kAccepted, DottedQuad, "224.0.0.1", RC_CONNECT_FAILED},
        {"Broadcast", "255.255.255.255", kRefused, DottedQuad, "255.255.255.255",
         RC_CONNECT_FAILED},
        // Other numeric forms.
        {"UnspecifiedShortForm", "0", kRefused, OtherNumeric, nullptr, RC_BAD_ADDRESS},
        {"OnePiece", "1", kAccepted, OtherNumeric, nullptr, RC_BAD_ADDRESS},
        {"TwoPieces", "127.1", kAccepted, OtherNumeric, nullptr, RC_BAD_ADDRESS},
        {"ThreePieces", "127.1.2", kAccepted, OtherNumeric, nullptr, RC_BAD_ADDRESS},
        {"OneNumber", "2130706433", kRefused, OtherNumeric, nullptr, RC_BAD_ADDRESS},
        // The dialog's check: a fifth and later piece replaces the fourth.
        {"FivePieces", "127.0.0.1.1", kAccepted, OtherNumeric, nullptr, RC_BAD_ADDRESS},
        {"FifthReplacesFourth", "1.2.3.999.4", kAccepted, OtherNumeric, nullptr, RC_BAD_ADDRESS},
        {"FifthTooLarge", "1.2.3.4.999", kRefused, OtherNumeric, nullptr, RC_BAD_ADDRESS},
        {"TrailingDot", "127.0.0.1.", kAccepted, OtherNumeric, nullptr, RC_BAD_ADDRESS},
        {"EmptyPiece", "127..0.1", kAccepted, OtherNumeric, nullptr, RC_BAD_ADDRESS},
        {"First256", "256.1.1.1", kRefused, OtherNumeric, nullptr, RC_BAD_ADDRESS},
        {"PieceAbove255", "127.0.0.256", kRefused, OtherNumeric, nullptr, RC_BAD_ADDRESS},
        {"Last300", "1.2.3.300", kRefused, OtherNumeric, nullptr, RC_BAD_ADDRESS},
        {"LongPieceAbove255", "127.0.0.00000000000000000000001000", kRefused, OtherNumeric, nullptr,
         RC_BAD_ADDRESS},
        // The dialog's check: 2^32 + 1 wraps to 1; 2^32 + 256 wraps to 256; 2^31 wraps negative.
        {"WrapsToOne", "4294967297", kAccepted, OtherNumeric, nullptr, RC_BAD_ADDRESS},
        {"WrapsTo256", "4294967552.1.1.1", kRefused, OtherNumeric, nullptr, RC_BAD_ADDRESS},
        {"WrapsNegative", "2147483648.1.1.1", kAccepted, OtherNumeric, nullptr, RC_BAD_ADDRESS},
        // What the C library reads as an address.
        {"Hexadecimal", "0x7f.0.0.1", kAccepted, OtherNumeric, nullptr, RC_BAD_ADDRESS},
        {"TrailingJunk", "127.0.110.1 junk", kAccepted, OtherNumeric, nullptr, RC_BAD_ADDRESS},
        {"LineBreakInside", "127.0.110\n.1", kAccepted, OtherNumeric, nullptr, RC_BAD_ADDRESS},
        {"TrailingTab", "127.0.0.1\t", kAccepted, OtherNumeric, nullptr, RC_BAD_ADDRESS},
        // Host names.
        {"Letters", "a.b.c.d", kRefused, HostName, nullptr, RC_OK},
        {"LettersThenNumber", "abc.1", kAccepted, HostName, nullptr, RC_OK},
        {"TrailingLetter", "1.2.3.4x", kAccepted, HostName, nullptr, RC_OK},
        {"NameWithTheRootDot", "router.lan.", kRefused, HostName, nullptr, RC_OK},
        {"LabelOf63",
         "r2345678901234567890123456789012"
         "3456789012345678901234567890123.lan",
         kRefused, HostName, nullptr, RC_OK},
        // Neither.
        {"LabelOf64",
         "r2345678901234567890123456789012"
         "34567890123456789012345678901234.lan",
         kRefused, Invalid, nullptr, RC_CONNECT_FAILED},
        {"HyphenEndingALabel", "router-.lan", kRefused, Invalid, nullptr, RC_CONNECT_FAILED},
        {"LeadingSpace", " 127.0.0.1", kAccepted, Invalid, nullptr, RC_CONNECT_FAILED},
        {"ControlCharacter", "127.0.0.1\x01", kAccepted, Invalid, nullptr, RC_CONNECT_FAILED},
        {"Negative", "-1.2.3.4", kAccepted, Invalid, nullptr, RC_CONNECT_FAILED},
        {"TextWithASpace", "router address", kRefused, Invalid, nullptr, RC_CONNECT_FAILED},
        {"Empty", "", kRefused, Invalid, nullptr, RC_CONNECT_FAILED},
        {"Underscore", "router_1", kRefused, Invalid, nullptr, RC_CONNECT_FAILED},
        {"LeadingHyphen", "-router", kRefused, Invalid, nullptr, RC_CONNECT_FAILED},
        // U+1F600 after the address: no 8-bit form, so the dialog refuses it.
        {"CharacterWithoutCp932Form", "1.2.3.4\xF0\x9F\x98\x80", kRefused, Invalid, nullptr,
         RC_CONNECT_FAILED},
        {"Missing", nullptr, kRefused, Invalid, nullptr, RC_CONNECT_FAILED},
    };
    return cases;
}

// The cases the connect refuses at once, without a notice later.
inline std::vector<AddressCase> AddressesRefusedAtOnce() {
    std::vector<AddressCase> cases;
    for (const AddressCase& c : AllAddressCases()) {
        if (c.connectResult != RC_OK) {
            cases.push_back(c);
        }
    }
    return cases;
}

}  // namespace kestrel
