/*
 * Supplies the test environment and the paths of the built programs, all taken from the SIGNDESK_*
 * macros of support_programs.h.
 */
#include "tests/support/test_env.h"

#include "support_programs.h"

#include <QByteArray>
#include <QtGlobal>

namespace sdtest {

void pin_environment() {
    // Settings already in the environment are left alone, so a run can choose another platform or
    // font configuration.
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    if (!qEnvironmentVariableIsSet("FONTCONFIG_FILE"))
        qputenv("FONTCONFIG_FILE", SIGNDESK_SOURCE_DIR "/share/fonts/fonts.conf");
}

// Each function returns its macro's text unchanged, so the path is fixed when the tests are built.
const char* devsim_program() { return SIGNDESK_DEVSIM; }
const char* cli_program() { return SIGNDESK_CLI; }
const char* relay_program() { return SIGNDESK_RELAY; }
const char* server_program() { return SIGNDESK_SERVER; }
const char* tunnelhost_program() { return SIGNDESK_TUNNELHOST; }

}  // namespace sdtest
