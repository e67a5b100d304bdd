// parseJsonObject and its twins: how numbers were written decides what the readers see.
#include "kit/json/json_document.h"
#include "kit/json/json_readers.h"

#include <gtest/gtest.h>

#include <limits>

namespace vesk::kit {
namespace {

TEST(JsonDocument, OnlyIntegerLiteralsWithinSixtyFourBitsReadAsIntegers) {
    // The spelling decides, not the value: 5.0 and 1e3 are whole numbers but must not read as
    // integers. 1e400 is beyond a double's range, yet it must not refuse the whole document.
    const std::optional<QJsonObject> object = parseJsonObject(
        "{\"v\":[5, 5.0, 1e3, 1E0, -7, 9223372036854775807, 9223372036854775808, -9223372036854775808,"
        " -9223372036854775809, 0, -0, 1.5e-3, 1e400]}");
    ASSERT_TRUE(object);
    const QJsonArray values = object->value(QLatin1String("v")).toArray();
    // Matched to the literals by position. The two 64-bit limits must come back exactly; through a
    // double, 9223372036854775807 would round to 9223372036854775808 and could not be told from
    // its refused neighbour.
    const std::optional<std::int64_t> expected[] = {5,
                                                    std::nullopt,
                                                    std::nullopt,
                                                    std::nullopt,
                                                    -7,
                                                    std::numeric_limits<std::int64_t>::max(),
                                                    std::nullopt,
                                                    std::numeric_limits<std::int64_t>::min(),
                                                    std::nullopt,
                                                    0,
                                                    0,
                                                    std::nullopt,
                                                    std::nullopt};
    // Must stop the test on a mismatch, because the loop indexes expected by the size of values.
    ASSERT_EQ(values.size(), static_cast<qsizetype>(std::size(expected)));
    for (qsizetype i = 0; i < values.size(); ++i) EXPECT_EQ(readJsonInteger(values[i]), expected[i]) << i;
}

TEST(JsonDocument, StringsAreLeftAsWritten) {
    // Number-like text sits inside strings, next to escaped quotes, and in a key. The string b
    // ends in an escaped backslash, so its last quote does close it; misjudging that would shift
    // where the following numbers begin.
    const std::optional<QJsonObject> object =
        parseJsonObject(R"({"a":"5.0","b":"say \"1e3\" \\","c":2.5,"d\"1.5":1})");
    ASSERT_TRUE(object);
    EXPECT_EQ(object->value(QLatin1String("a")).toString(), QLatin1String("5.0"));
    EXPECT_EQ(object->value(QLatin1String("b")).toString(), QLatin1String("say \"1e3\" \\"));
    EXPECT_EQ(object->value(QLatin1String("c")).toDouble(), 0.5);
    EXPECT_EQ(readJsonInteger(object->value(QLatin1String("d\"1.5"))), 1);
}

TEST(JsonDocument, NumbersOutsideTheJsonGrammarRefuseTheDocument) {
    // Each array is well formed apart from its number, so the number alone causes the refusal.
    for (const char* text : {"[1.]", "[.5]", "[01]", "[-]", "[+1]", "[1.e5]", "[2e]", "[1e+]", "[1.5.5]", "[--1]", "[1-2]"}) {
        EXPECT_FALSE(parseJsonDocument(text)) << text;
    }
    EXPECT_TRUE(parseJsonDocument("[-0.0e+00, 0e1, 10]"));
}

TEST(JsonDocument, TheShapeMustMatchTheTwin) {
    EXPECT_TRUE(parseJsonObject("{}"));
    EXPECT_FALSE(parseJsonObject("[]"));
    EXPECT_FALSE(parseJsonObject("{} trailing"));
    EXPECT_FALSE(parseJsonObject(""));
    // The closing brace belongs to the open string, so neither the string nor the object ends.
    EXPECT_FALSE(parseJsonObject("{\"a\":\"unterminated}"));
    EXPECT_TRUE(parseJsonArray("[]"));
    EXPECT_FALSE(parseJsonArray("{}"));
}

}  // namespace
}  // namespace vesk::kit
