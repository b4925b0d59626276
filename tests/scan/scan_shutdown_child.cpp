// Closes the program in the middle of a whole-network run whose workers wait
// on 4000 ms echoes, the way the main routine does, and reports how many
// workers were still running when it ended.
#include "platform/Beep.h"
#include "platform/Thread.h"
#include "scan/ScanController.h"
#include "tests/scan/RecordingScanView.h"
#include "tests/support/FakeIcmpService.h"

#include <QCoreApplication>

#include <cstdio>

int main(int argc, char** argv)
{
    {
        QCoreApplication app(argc, argv);
        platform::SetBeepHook([](uint32_t, uint32_t) {});
        // Left allocated: workers are still inside it when the process ends.
        auto* fake = new FakeIcmpService;
        fake->setDefaultAnswer(FakeIcmpService::noReply(4000));
        for (int i = 1; i <= 10; ++i)
            fake->setAnswer("192.168.0." + std::to_string(i), FakeIcmpService::reply());

        auto* view = new RecordingScanView;
        view->edit1 = "192.168.0.0";
        view->timeoutTag = 4000;
        auto* controller = new TScanController(*view);
        // The close cross during the loop: from then on the loop starts nothing.
        view->onProcess = [&](int call) {
            if (call == 200) {
                view->AddLog("shutting down", 5);
                controller->StopFlag = true;
            }
        };
        controller->Button1Click();
        std::printf("started %d\n", controller->StartedCount);

        delete controller;
        delete view;
        // Reports still on their way must reach nobody.
        QCoreApplication::processEvents();
        std::printf("echoes in progress %d\n", fake->sendsInProgress());
        std::printf("workers running at exit %d\n", platform::RunningThreadCount());
    }
    return platform::FinishProcess(0);
}
