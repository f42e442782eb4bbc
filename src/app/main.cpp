#include <exception>

#include "app/DirectorySwitch.h"
#include "app/ZelmorApplication.h"
#include "ui/TForm1.h"
#include "ui/TForm2.h"

int main(int argc, char** argv) {
  zelmor::ZelmorApplication app(argc, argv);
  try {
    // Before the main window exists: it reads Zelmor.ini from the current directory.
    zelmor::ApplyDirectorySwitch(zelmor::CommandLineText(argc, argv),
                                 QCoreApplication::applicationDirPath().toStdString());
    zelmor::TForm1 form1;
    zelmor::TForm2 form2;
    form1.SetProgressWindow(&form2);
    form1.show();
    app.exec();
  } catch (const std::exception& e) {
    zelmor::ShowError(e.what());
  }
  return 0;
}
