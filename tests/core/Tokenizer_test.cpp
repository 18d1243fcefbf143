/*
 * Tests splitting a text into tokens at any character of a delimiter set. The caller asks whether
 * the last token has been taken and fetches the next one until it has, which is the loop most
 * tests share through one helper. The other tests cover what a used-up tokenizer returns, and how
 * position and delimiters carry over on copying and on giving it a new source.
 */
#include "lib/core/Tokenizer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Takes the tokens that are left and leaves the tokenizer used up, so a second call on it returns
// an empty list.
std::vector<std::string> tokens(orvi::Tokenizer& tokenizer)
{
    std::vector<std::string> result;
    while (!tokenizer.isLast())
        result.push_back(tokenizer.token());
    return result;
}

TEST(Tokenizer, SplitsAtAnyDelimiterWithoutEmptyTokens)
{
    using List = std::vector<std::string>;
    struct Case {
        const char* name;
        std::string source;
        std::string delimiters;
        List expected;
    };
    // Runs of delimiters count as one break, and those at either end produce nothing, so " 1, 2
    // ,,3 " gives three tokens.
    const Case cases[] = {
        {"mixed delimiters", " 1, 2 ,,3 ", " ,", {"1", "2", "3"}},
        {"single comma", "a,b", ",", {"a", "b"}},
        {"no delimiter in source", "0.5", " \n", {"0.5"}},
        {"no delimiters at all", "a b", "", {"a b"}},
        {"lines and tabs", "1\t2\n\n3\r\n", " \t\r\n", {"1", "2", "3"}},
        {"one character tokens", "x", ",", {"x"}},
        {"empty source", "", " ", {}},
        {"delimiters only", " ,, ", " ,", {}},
    };
    for (const Case& c : cases) {
        orvi::Tokenizer tokenizer(c.source, c.delimiters);
        EXPECT_EQ(tokens(tokenizer), c.expected) << c.name;
        EXPECT_TRUE(tokenizer.isLast()) << c.name;
    }
}

TEST(Tokenizer, LastTokenRepeatsOnceExhausted)
{
    orvi::Tokenizer tokenizer("a,b", ",");
    EXPECT_FALSE(tokenizer.isLast());
    EXPECT_EQ(tokenizer.token(), "a");
    EXPECT_FALSE(tokenizer.isLast());
    EXPECT_EQ(tokenizer.token(), "b");
    EXPECT_TRUE(tokenizer.isLast());
    EXPECT_EQ(tokenizer.token(), "b");
    EXPECT_TRUE(tokenizer.isLast());

    orvi::Tokenizer empty;
    EXPECT_TRUE(empty.isLast());
    EXPECT_EQ(empty.token(), "");
}

TEST(Tokenizer, NewSourceKeepsDelimitersAndCopiesKeepPosition)
{
    orvi::Tokenizer tokenizer("1;2;3", ";");
    EXPECT_EQ(tokenizer.token(), "1");

    orvi::Tokenizer copy(tokenizer);
    EXPECT_EQ(tokens(copy), (std::vector<std::string>{"2", "3"}));
    orvi::Tokenizer assigned;
    assigned = tokenizer;
    EXPECT_EQ(tokens(assigned), (std::vector<std::string>{"2", "3"}));
    // The original still yields both tokens, so draining the two copies did not move its position.
    EXPECT_EQ(tokens(tokenizer), (std::vector<std::string>{"2", "3"}));

    tokenizer = std::string(";;4;5");
    EXPECT_EQ(tokens(tokenizer), (std::vector<std::string>{"4", "5"}));

    // A source without tokens leaves the previous token in place.
    tokenizer = std::string(";;");
    EXPECT_TRUE(tokenizer.isLast());
    EXPECT_EQ(tokenizer.token(), "5");
}

} // namespace
