/*
 * Checks that the bigram reader accepts only its own header and rejects malformed rows.
 * Predictions must use only the last history entry, rank by frequency and then text, and stop at
 * the list limit. The embedded table must equal the rows copied here.
 */
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "predictor.h"

namespace ime_core {
namespace {

// The built-in bigram table, in text order.
const char* const kBigrams =
    "left\tright\tfrequency\n"
    "今天\t天气\t700000\n"
    "今天\t晚上\t500000\n"
    "今天\t下午\t450000\n"
    "我想\t去\t500000\n"
    "我想\t吃\t400000\n"
    "谢谢\t你\t500000\n"
    "谢谢\t不客气\t300000\n"
    "你好\t世界\t260000\n"
    "我们\t开始\t240000\n"
    "现在\t开始\t230000\n"
    "可以\t的\t220000\n"
    "没有\t问题\t210000\n"
    "需要\t帮忙\t200000\n"
    "打开\t文件\t190000\n"
    "保存\t文件\t180000\n"
    "发送\t信息\t170000\n"
    "输入\t拼音\t160000\n"
    "中文\t输入\t150000\n"
    "本地\t词库\t140000\n"
    "隐私\t设置\t130000\n";

// "text:score" pairs in order.
std::string render(const std::vector<Candidate>& candidates) {
    std::string out;
    for (const auto& c : candidates) {
        out.append(out.empty() ? "" : " ").append(c.text).append(":").append(std::to_string(static_cast<long>(c.score)));
    }
    return out;
}

TEST(PredictorReadTest, OwnHeaderOnly) {
    const Result<Predictor> table = Predictor::from_tsv(kBigrams);
    ASSERT_TRUE(table.ok());
    ASSERT_EQ(table->entries().size(), 20u);
    EXPECT_EQ(table->entries()[0], (BigramEntry{"今天", "天气", 700000}));
    EXPECT_EQ(table->entries()[19], (BigramEntry{"隐私", "设置", 130000}));

    // A lexicon header is not this table's header, so the line is read as a row, and its third
    // field fails as a frequency.
    const Result<Predictor> lexicon_header = Predictor::from_tsv("phrase\tpinyin\tfrequency\n今天\t天气\t1\n");
    ASSERT_FALSE(lexicon_header.ok());
    EXPECT_EQ(lexicon_header.error(), ImeError::InvalidLexiconFrequency);

    // The trailing tab makes a fourth field, which is a format error.
    const Result<Predictor> faulty = Predictor::from_tsv("left\tright\tfrequency\n今天\t天气\t1\t\n");
    ASSERT_FALSE(faulty.ok());
    EXPECT_EQ(faulty.error(), ImeError::InvalidLexiconFormat);

    // Empty text loads as an empty table, and predicting from that table yields nothing.
    const Result<Predictor> empty = Predictor::from_tsv("");
    ASSERT_TRUE(empty.ok());
    EXPECT_TRUE(empty->entries().empty());
    EXPECT_TRUE(empty->predict_next({"今天"}).empty());
}

struct PredictCase {
    std::vector<std::string> history;
    const char* expected;
};
// Lets gtest print a case as its bracketed history.
void PrintTo(const PredictCase& c, std::ostream* os) {
    for (const auto& h : c.history) *os << '[' << h << ']';
}

class PredictNextTest : public ::testing::TestWithParam<PredictCase> {};

TEST_P(PredictNextTest, OnlyTheLastCommitCounts) {
    const Result<Predictor> table = Predictor::from_tsv(kBigrams);
    ASSERT_TRUE(table.ok());
    const std::vector<Candidate> result = table->predict_next(GetParam().history);
    EXPECT_EQ(render(result), GetParam().expected);
    for (const auto& c : result) {
        EXPECT_EQ(c.source, CandidateSource::Prediction);
        EXPECT_EQ(c.pinyin, "");
        // As these checks expect, predictions carry no pinyin, and their rank score equals their
        // displayed score.
        EXPECT_EQ(c.rank_score, c.score);
    }
}

INSTANTIATE_TEST_SUITE_P(
    BuiltInRows, PredictNextTest,
    ::testing::Values(PredictCase{{"我们", "今天"}, "天气:700000 晚上:500000 下午:450000"},
                      PredictCase{{"今天", "我们"}, "开始:240000"},
                      PredictCase{{"谢谢"}, "你:500000 不客气:300000"},
                      PredictCase{{}, ""},
                      PredictCase{{"今天", "天"}, ""},        // whole-string equality only
                      PredictCase{{"今天", "今天 "}, ""},
                      PredictCase{{"今天", "明天"}, ""}));

TEST(PredictNextTest, SortsByFrequencyThenTextAndCuts) {
    std::string text;
    // Listed in ascending frequency, with ties broken by text.
    for (int i = 0; i < 60; ++i) text += "好\t词" + std::to_string(i) + "\t" + std::to_string(i / 2) + "\n";
    const Result<Predictor> table = Predictor::from_tsv(text);
    ASSERT_TRUE(table.ok());
    const std::vector<Candidate> result = table->predict_next({"好"});
    // Sixty matches are cut to 50. The 25 pairs kept run down to frequency 5, whose second row is
    // 词11.
    ASSERT_EQ(result.size(), 50u);
    EXPECT_EQ(result[0].text, "词58");
    EXPECT_EQ(result[1].text, "词59");
    EXPECT_EQ(result[49].text, "词11");
}

TEST(EmbeddedPredictorTest, HoldsTheBuiltInRows) {
    const Result<Predictor> embedded = Predictor::load_embedded();
    ASSERT_TRUE(embedded.ok()) << embedded.error().code();
    const Result<Predictor> fixture = Predictor::from_tsv(kBigrams);
    ASSERT_TRUE(fixture.ok());
    // The embedded table must hold exactly the rows of kBigrams, in the same order.
    EXPECT_EQ(embedded->entries(), fixture->entries());
    EXPECT_EQ(render(embedded->predict_next({"我们", "今天"})), "天气:700000 晚上:500000 下午:450000");
}

}  // namespace
}  // namespace ime_core
