// vantora-download: copies a collection of the Vantora service into a folder named after it.
#include <boost/asio/io_context.hpp>
#include <iostream>

#include "app/arguments.h"
#include "app/download.h"

int main(int argc, char** argv) {
  try {
    const ServiceSettings settings = serviceSettingsFromEnvironment();
    const Arguments arguments = parseArguments(argc, argv);
    if (!arguments.hasUrl) {
      std::cout << usageText(argc > 0 ? argv[0] : "vantora-download", settings.serviceHostName)
                << std::flush;
      return -1;
    }
    boost::asio::io_context io;
    DownloadOptions options;
    options.withThumbnails = arguments.withThumbnails;
    options.withPly = arguments.withPly;
    return runDownload(io, settings, arguments.url, options) ? 0 : 1;
  } catch (const std::exception& error) {
    std::cerr << error.what() << std::endl;
    return 1;
  }
}
