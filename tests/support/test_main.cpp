// The one main of the test programs. Fonts need a GUI application object and
// Qt's sockets deliver their events only with one, as in the programs
// themselves; only one can exist, so it is made here for every test.

#include "tests/support/test_env.h"

#include <QGuiApplication>
#include <gtest/gtest.h>

int main(int argc, char** argv) {
    sdtest::pin_environment();
    QGuiApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
