// One QApplication for the whole test program, on Qt's offscreen platform,
// so the real widgets run without a display. A platform named in
// QT_QPA_PLATFORM is kept, so the same tests can run on an X server
// (QT_QPA_PLATFORM=xcb under xvfb-run).
#include <gtest/gtest.h>

#include <QApplication>

namespace kestrel {

namespace {

class QtTestEnvironment : public ::testing::Environment {
public:
    void SetUp() override {
        if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
            qputenv("QT_QPA_PLATFORM", "offscreen");
        }
        m_pApplication = new QApplication(m_argc, m_argv);
    }
    void TearDown() override {
        delete m_pApplication;
        m_pApplication = nullptr;
    }

private:
    int m_argc = 1;
    char m_name[20] = "kestrel_ui_qt_tests";
    char* m_argv[2] = {m_name, nullptr};
    QApplication* m_pApplication = nullptr;
};

[[maybe_unused]] const ::testing::Environment* const kQtEnvironment =
    ::testing::AddGlobalTestEnvironment(new QtTestEnvironment);

}  // namespace

}  // namespace kestrel
