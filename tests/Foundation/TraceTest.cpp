#include <gtest/gtest.h>

#include <stdexcept>

#include "Source/Core/Foundation/Errors.h"
#include "Source/Core/Foundation/Trace.h"

using namespace tabulo;

namespace {

int LiveInfos = 0;

class TCountedInfo : public TRecoveryInvalidFormat {
public:
    TCountedInfo() : TRecoveryInvalidFormat(XlsMessages::FormatMessage(93, {}, -1), u"book.xlsx", u"0.00") {
        ++LiveInfos;
    }
    ~TCountedInfo() override { --LiveInfos; }
};

// Leaves the process-wide hook as it found it.
class TraceTest : public ::testing::Test {
protected:
    void TearDown() override {
        TabuloTrace::OnError = nullptr;
        TabuloTrace::Enabled = true;
    }
};

} // namespace

TEST_F(TraceTest, NoReportIsBuiltWithoutListeners) {
    EXPECT_TRUE(TabuloTrace::Enabled);
    EXPECT_FALSE(TabuloTrace::HasListeners());
    bool built = false;
    TabuloTrace::Report([&] {
        built = true;
        return std::make_unique<TCountedInfo>();
    });
    EXPECT_FALSE(built);

    // A caller that writes without asking: the report is freed unread.
    TabuloTrace::Write(std::make_unique<TCountedInfo>());
    EXPECT_EQ(LiveInfos, 0);
}

TEST_F(TraceTest, HandlerSeesTheReportWhileItLives) {
    int calls = 0;
    TabuloTrace::OnError = [&](const TTabuloErrorInfo& info) {
        ++calls;
        EXPECT_EQ(info.ErrorType(), 1538);
        EXPECT_EQ(info.Message(), u"The file has an invalid format.");
        EXPECT_EQ(LiveInfos, 1);
        auto& f = dynamic_cast<const TRecoveryInvalidFormat&>(info);
        EXPECT_EQ(f.Location, u"book.xlsx");
        EXPECT_EQ(f.FormatText, u"0.00");
    };
    EXPECT_TRUE(TabuloTrace::HasListeners());
    TabuloTrace::Report([] { return std::make_unique<TCountedInfo>(); });
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(LiveInfos, 0);

    TabuloTrace::Enabled = false;
    EXPECT_FALSE(TabuloTrace::HasListeners());
    TabuloTrace::Write(std::make_unique<TCountedInfo>());
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(LiveInfos, 0);
}

TEST_F(TraceTest, HandlerExceptionPassesAfterTheReportIsFreed) {
    TabuloTrace::OnError = [](const TTabuloErrorInfo&) { throw std::runtime_error("stop"); };
    EXPECT_THROW(TabuloTrace::Write(std::make_unique<TCountedInfo>()), std::runtime_error);
    EXPECT_EQ(LiveInfos, 0);
}

TEST_F(TraceTest, ReportKinds) {
    EXPECT_EQ(TXlsTooManyPageBreaksError(u"m", u"f").ErrorType(), 256);
    EXPECT_EQ(TXlsxInvalidNameError(u"m", u"=A1", u"n", u"f").ErrorType(), 258);
    TXlsxMissingPartError missing(u"m", u"book.xlsx", u"/xl/styles.xml");
    EXPECT_EQ(missing.ErrorType(), 259);
    EXPECT_EQ(missing.PartName, u"/xl/styles.xml");
    EXPECT_EQ(TRecoveryInvalidNameError(u"m", u"e", 3, u"f").Index, 3);
    EXPECT_EQ(TRecoveryInvalidFormulaTokens(u"m", u"f").ErrorType(), 1537);
}
