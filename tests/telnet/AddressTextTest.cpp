// The forms of an address as typed, on the cases the dialog's and the
// connect's tests share.

#include <arpa/inet.h>
#include <gtest/gtest.h>

#include <string>

#include "AddressCases.h"
#include "AddressText.h"

namespace {

class AddressTextTest : public ::testing::TestWithParam<AddressCase> {};

TEST_P(AddressTextTest, ReadsTheFormAndTheAddressOfFourNumbers) {
    const AddressCase& c = GetParam();
    in_addr address{};
    address.s_addr = htonl(0x01020304);
    EXPECT_EQ(ClassifyAddressText(c.text, &address), c.form);
    if (c.form == AddressForm::DottedQuad) {
        char written[INET_ADDRSTRLEN] = {};
        ASSERT_NE(::inet_ntop(AF_INET, &address, written, sizeof written), nullptr);
        EXPECT_EQ(std::string(written), c.quad);
    }
}

INSTANTIATE_TEST_SUITE_P(Addresses, AddressTextTest, ::testing::ValuesIn(AllAddressCases()),
                         AddressCaseName);

}  // namespace
