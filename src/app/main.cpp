#include <QTimer>

#include <cstdio>
#include <stdexcept>
#include <string>
#include <exception>

#include "ZelmorVersion.h"
#include "app/CloseOnSignal.h"
#include "app/DirectorySwitch.h"
#include "app/StartOptions.h"
#include "app/ZelmorApplication.h"
#include "engine/platform/Platform.h"
#include "ui/TForm1.h"
#include "ui/TForm2.h"

int main(int argc, char** argv) {
  const zelmor::StartOptions options = zelmor::ParseStartOptions(argc, argv);
  // Answered before the application object exists: they need no display.
  if (options.help) {
    std::fputs(zelmor::StartHelpText().c_str(), stdout);
    return 0;
  }
  if (options.version) {
    std::printf("%s\n", zelmor::VersionText("zelmor").c_str());
    return 0;
  }
  if (!options.error.empty()) {
    std::fprintf(stderr, "zelmor: %s\n", options.error.c_str());
    return 2;
  }
  zelmor::CloseOnSignal::Install();
  zelmor::platform::RaiseOpenFileLimit();
  zelmor::ZelmorApplication app(argc, argv);
  try {
    // The folder named is taken from the folder Zelmor was started in, before "-h" moves it.
    std::string settingsFolder;
    if (options.settingsFolder) {
      settingsFolder = zelmor::PrepareSettingsFolder(*options.settingsFolder, zelmor::CurrentUserFolders());
    }
    // Before the main window exists: it reads Zelmor.ini from the current directory.
    zelmor::ApplyDirectorySwitch(zelmor::CommandLineText(argc, argv),
                                 QCoreApplication::applicationDirPath().toStdString());
    zelmor::TForm1 form1(nullptr, nullptr, settingsFolder);
    zelmor::TForm2 form2;
    form1.SetProgressWindow(&form2);
    zelmor::CloseOnSignal closer(form1);
    form1.show();
    QTimer::singleShot(0, &form1, [&form1] { form1.NoticeCutRuns(); });
    app.exec();
  } catch (const std::exception& e) {
    std::fprintf(stderr, "zelmor: %s\n", e.what());
    zelmor::ShowError(e.what());
  }
  return 0;
}
