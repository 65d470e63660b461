// One Qt application object for the whole test program, as a window program has one.
#include <QApplication>
#include <gtest/gtest.h>

namespace {

class QtApplicationEnvironment : public testing::Environment {
public:
    void SetUp() override
    {
        static int argc = 1;
        static char szProgram[] = "test_platform";
        static char* argv[] = {szProgram, nullptr};
        // Kept until the process ends: windows and fonts of the tests may outlive the test bodies.
        static QApplication* pApplication = new QApplication(argc, argv);
        (void)pApplication;
    }
};

const testing::Environment* const g_pQtEnvironment = testing::AddGlobalTestEnvironment(new QtApplicationEnvironment);

} // namespace
