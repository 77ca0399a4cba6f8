/*
 * Checks that SecretText holds text up to a fixed capacity and zeroes all its storage when
 * destroyed, and that wipe_secret empties a string after zeroing its bytes.
 */
#include <gtest/gtest.h>

#include <new>

#include "gui/core/secret_text.hpp"

namespace korvan {
namespace {

TEST(SecretText, HoldsTextAndOverwritesItsBuffer) {
    alignas(SecretText) unsigned char storage[sizeof(SecretText)];
    // Placement new lets the raw bytes be inspected after the destructor runs.
    auto* secret = new (storage) SecretText("hunter2");
    EXPECT_EQ(*secret, "hunter2");
    *secret = secret->view().substr(1);  // from its own buffer
    EXPECT_EQ(secret->view(), "unter2");
    *secret = std::string(400, 'x');
    // Longer text is cut to capacity - 1 characters.
    EXPECT_EQ(secret->view().size(), SecretText::capacity() - 1);
    secret->~SecretText();
    // Every byte of the object's storage is zero after destruction.
    for (unsigned char byte : storage) ASSERT_EQ(byte, 0);

    // Seven bytes fit in the string's inline buffer, while 40 is heap-allocated. The old data
    // pointer is read after the wipe to see that both kinds of storage were zeroed.
    for (std::size_t length : {7u, 40u}) {  // in the string's own buffer, and on the heap
        std::string text(length, 'p');
        const char* bytes = text.data();
        wipe_secret(text);
        EXPECT_TRUE(text.empty());
        EXPECT_EQ(std::string_view(bytes, length), std::string(length, '\0'));
    }
}

}  // namespace
}  // namespace korvan
