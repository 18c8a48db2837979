// The forms of an address as typed, on the cases the dialog's and the
// connect's tests share.

#include <gtest/gtest.h>

#include <string>

#include "AddressCases.h"
#include "AddressText.h"

namespace kestrel {

namespace {

std::string Dotted(Ipv4Address address) {
    std::string text;
    for (int shift = 24; shift >= 0; shift -= 8) {
        text += std::to_string((address.value >> shift) & 0xFFu);
        if (shift > 0) {
            text += '.';
        }
    }
    return text;
}

class AddressTextTest : public ::testing::TestWithParam<AddressCase> {};

TEST_P(AddressTextTest, ReadsTheFormAndTheAddressOfFourNumbers) {
    const AddressCase& c = GetParam();
    Ipv4Address address{0x01020304};
    EXPECT_EQ(ClassifyAddressText(c.text, &address), c.form);
    if (c.form == AddressForm::DottedQuad) {
        EXPECT_EQ(Dotted(address), c.quad);
    }
}

INSTANTIATE_TEST_SUITE_P(Addresses, AddressTextTest, ::testing::ValuesIn(AllAddressCases()),
                         AddressCaseName);

}  // namespace

}  // namespace kestrel
