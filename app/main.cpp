// vantora-download: copies a collection of the Vantora service into a folder named after it.
#include <iostream>

#include "app/arguments.h"
#include "app/download.h"
#include "base/printable.h"
#include "http/client.h"
#include "http/proxy.h"

int main(int argc, char** argv) {
  try {
    const Arguments arguments = parseArguments(argc, argv);
    // The usage and the version come first, whatever else the environment holds.
    if (!arguments.hasUrl || arguments.help) {
      std::cout << usageText(argc > 0 ? argv[0] : "vantora-download",
                             serviceNamesFromEnvironment().serviceHostName)
                << std::flush;
      return arguments.help ? 0 : -1;
    }
    if (arguments.version) {
      std::cout << "vantora-download " << VANTORA_VERSION << std::endl;
      return 0;
    }
    const ServiceSettings settings = serviceSettingsFromEnvironment();
    HttpClient client(settings.timeout, settings.retries, proxySettingsFromEnvironment());
    DownloadOptions options;
    options.withThumbnails = arguments.withThumbnails;
    options.withPly = arguments.withPly;
    return runDownload(client, settings, arguments.url, options) ? 0 : 1;
  } catch (const std::exception& error) {
    std::cerr << printable(error.what()) << std::endl;
    return 1;
  }
}
