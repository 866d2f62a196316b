/*
 * Turns the argument vector into an Arguments value and builds the usage text. Neither function
 * prints or exits, so acting on the flags is left to the caller.
 */
#include "app/arguments.h"

Arguments parseArguments(int argc, const char* const* argv) {
  Arguments arguments;
  if (argc < 2) return arguments;
  arguments.hasUrl = true;
  arguments.url = argv[1];
  // Starts at 1, so the first argument is tested as a word as well: "p thumb" gives the url
  // "thumb" and withThumbnails true, and a lone "--help" still sets hasUrl. Unknown words are
  // ignored.
  for (int i = 1; i < argc; ++i) {
    const std::string word = argv[i];
    if (word == "thumb") arguments.withThumbnails = true;
    if (word == "ply") arguments.withPly = true;
    if (word == "--help" || word == "-h") arguments.help = true;
    if (word == "--version") arguments.version = true;
  }
  return arguments;
}

std::string usageText(const std::string& program, const std::string& serviceHostName) {
  return "Usage: " + program + " <url> [optional]\n" + "<url>: link to Vantora (http://" +
         serviceHostName + "/view.aspx?cid=GUID)\n" +
         "[optional] : thumb (will download thumbs)\n" +
         "[optional] : ply (will write point clouds and cameras as PLY files)\n" + "\n" +
         "Example: " + program + " http://" + serviceHostName +
         "/view.aspx?cid=1471c7c7-da12-4859-9289-a2e6d2129319 thumb\n" +
         "will download json, thumbs and bin files and put everything in a GUID folder\n";
}
