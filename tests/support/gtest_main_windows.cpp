// main of the Windows test programs: GoogleTest's, except that a failure is printed on standard
// output only. GoogleTest also hands each failure to OutputDebugStringA, which raises an
// exception and catches it; 32-bit Wine under qemu-user dies on that catch, so the first failure
// would end the program and hide the rest of the run.
#include <gtest/gtest.h>

#include <cstdio>
#include <memory>

namespace {

using namespace ::testing;

// The default printer for everything but the results of assertions.
class PrinterWithoutDebugOutput final : public TestEventListener {
public:
    explicit PrinterWithoutDebugOutput(TestEventListener* printer) : printer_(printer) {}

    void OnTestPartResult(const TestPartResult& result) override {
        if (result.type() == TestPartResult::kSuccess) return;
        const char* what = result.type() == TestPartResult::kSkip ? "Skipped" : "Failure";
        if (result.file_name() == nullptr) {
            std::printf("unknown file: %s\n%s\n", what, result.message());
        } else if (result.line_number() < 0) {
            std::printf("%s: %s\n%s\n", result.file_name(), what, result.message());
        } else {
            std::printf("%s:%d: %s\n%s\n", result.file_name(), result.line_number(), what, result.message());
        }
        std::fflush(stdout);
    }

    void OnTestProgramStart(const UnitTest& u) override { printer_->OnTestProgramStart(u); }
    void OnTestIterationStart(const UnitTest& u, int i) override { printer_->OnTestIterationStart(u, i); }
    void OnEnvironmentsSetUpStart(const UnitTest& u) override { printer_->OnEnvironmentsSetUpStart(u); }
    void OnEnvironmentsSetUpEnd(const UnitTest& u) override { printer_->OnEnvironmentsSetUpEnd(u); }
    void OnTestSuiteStart(const TestSuite& s) override { printer_->OnTestSuiteStart(s); }
#ifndef GTEST_REMOVE_LEGACY_TEST_CASEAPI_
    void OnTestCaseStart(const TestCase& s) override { printer_->OnTestCaseStart(s); }
#endif
    void OnTestStart(const TestInfo& t) override { printer_->OnTestStart(t); }
    void OnTestDisabled(const TestInfo& t) override { printer_->OnTestDisabled(t); }
    void OnTestEnd(const TestInfo& t) override { printer_->OnTestEnd(t); }
    void OnTestSuiteEnd(const TestSuite& s) override { printer_->OnTestSuiteEnd(s); }
#ifndef GTEST_REMOVE_LEGACY_TEST_CASEAPI_
    void OnTestCaseEnd(const TestCase& s) override { printer_->OnTestCaseEnd(s); }
#endif
    void OnEnvironmentsTearDownStart(const UnitTest& u) override { printer_->OnEnvironmentsTearDownStart(u); }
    void OnEnvironmentsTearDownEnd(const UnitTest& u) override { printer_->OnEnvironmentsTearDownEnd(u); }
    void OnTestIterationEnd(const UnitTest& u, int i) override { printer_->OnTestIterationEnd(u, i); }
    void OnTestProgramEnd(const UnitTest& u) override { printer_->OnTestProgramEnd(u); }

private:
    std::unique_ptr<TestEventListener> printer_;
};

}  // namespace

int main(int argc, char** argv) {
    std::printf("Running main() from %s\n", __FILE__);
    InitGoogleTest(&argc, argv);
    TestEventListeners& listeners = UnitTest::GetInstance()->listeners();
    if (TestEventListener* printer = listeners.default_result_printer()) {
        listeners.Release(printer);
        listeners.Append(new PrinterWithoutDebugOutput(printer));
    }
    return RUN_ALL_TESTS();
}
