#pragma once
// A program under test for the main-window tests: the shared fixture, with the window's other
// pieces at hand.

#include "app/connectioncontroller.h"
#include "controls/gradientprogressctrl.h"
#include "controls/numspin.h"
#include "controls/signallamp.h"
#include "dialogs/connect/indicatordlg.h"
#include "links/clientsocket.h"
#include "links/udpclient.h"
#include "tests/common/programfixture.h"

using ProgramUnderTest = ProgramFixture;
