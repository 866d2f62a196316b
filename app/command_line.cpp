/*
 * Turns argv into a CommandLine and builds the short and long usage texts. parseCommandLine lets
 * getopt_long walk a copy of the arguments, sets plain flags itself and passes options with a
 * value to takeOption, which hands the service and pace settings on to takeSetting. The first
 * problem found becomes one line in usageError, and from then on no further value is stored.
 * Conflicts between options are looked for once the scan is over, and takeWords runs last, because
 * how it reads a word depends on whether an option was given.
 */
#include "app/command_line.h"

#include <getopt.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdlib>

#include "app/collection_entry.h"
#include "base/text.h"
#include "warc/warc_writer.h"

namespace {

// The last column is what getopt_long returns, as the flag column is null throughout. The capital
// letters stand for options with a long form only: they are missing from kShortOptions, so "-P" is
// refused while "--ply" works. A new option needs a letter of its own here and a case in the
// switch of parseCommandLine or in takeOption. The row of nulls ends the table for getopt_long.
const option kOptions[] = {
    {"input", required_argument, nullptr, 'i'},
    {"directory", required_argument, nullptr, 'd'},
    {"thumbs", no_argument, nullptr, 't'},
    {"ply", no_argument, nullptr, 'P'},
    {"jobs", required_argument, nullptr, 'j'},
    {"quiet", no_argument, nullptr, 'q'},
    {"shard", required_argument, nullptr, 'S'},
    {"help", no_argument, nullptr, 'h'},
    {"version", no_argument, nullptr, 'V'},
    {"view", no_argument, nullptr, 'W'},
    {"check", no_argument, nullptr, 'C'},
    {"repair", no_argument, nullptr, 'R'},
    {"timeout", required_argument, nullptr, 'T'},
    {"retries", required_argument, nullptr, 'Y'},
    {"user-agent", required_argument, nullptr, 'U'},
    {"wait", required_argument, nullptr, 'G'},
    {"failed", required_argument, nullptr, 'F'},
    {"limit-rate", required_argument, nullptr, 'L'},
    {"log", required_argument, nullptr, 'O'},
    {"warc", required_argument, nullptr, 'A'},
    {"warc-max-size", required_argument, nullptr, 'M'},
    {nullptr, 0, nullptr, 0},
};
// A leading ':' reports a missing value apart from an unknown option; getopt prints nothing.
const char* const kShortOptions = ":i:d:tj:qh";

std::string tryHelp(const std::string& line) { return line + " (try --help)"; }

std::string shortName(int letter) { return std::string("-") + static_cast<char>(letter); }

// An option that getopt_long could not take, as the user wrote it: the short option's letter, or
// the long option's word (which getopt_long has just passed). `withValue` keeps "=value".
std::string refusedName(char* const* words, int letter, bool withValue) {
  // After a long option optind already stands one past its word, hence the step back; the test
  // keeps the index from going below 0.
  const std::string word = optind > 0 ? words[optind - 1] : "";
  // A letter in optopt does not prove that a short option was typed: for "--quiet=yes" getopt_long
  // sets it to 'q'. The leading "--" of the word is therefore tested too, and the message shows
  // the word itself.
  if (word.rfind("--", 0) != 0 && letter != 0) return shortName(letter);
  return withValue ? word : word.substr(0, word.find('='));
}

// Reads a whole number from 1 to `max`. `value` is left alone when the text is malformed, but is
// already overwritten when the number is merely out of range, so callers use it only after true.
bool readWhole(const std::string& text, unsigned long long max, unsigned long long& value) {
  // strtoull would skip leading blanks, accept a sign and stop quietly at the "x" of "4x", so
  // anything but digits is refused first. Ten digits at most stay far below the 64-bit limit, so
  // the conversion cannot overflow.
  if (text.empty() || text.size() > 10 || text.find_first_not_of("0123456789") != std::string::npos)
    return false;
  value = std::strtoull(text.c_str(), nullptr, 10);
  return value >= 1 && value <= max;
}

// Reads "K/N" into a shard and leaves `shard` as it was on failure. "3/5" gives index 3 and count
// 5; "3/2" fails because the index exceeds the count, "0/2" because readWhole starts at 1.
bool readShard(const std::string& text, Shard& shard) {
  const std::size_t slash = text.find('/');
  unsigned long long index = 0, count = 0;
  // The test for a missing slash has to come first, since both substr calls build on its position.
  // A second slash ends up in the count's text, where readWhole refuses it as a non-digit.
  if (slash == std::string::npos || !readWhole(text.substr(0, slash), kMaxShards, index) ||
      !readWhole(text.substr(slash + 1), kMaxShards, count) || index > count)
    return false;
  // Both numbers are at most kMaxShards here, so narrowing them to 32 bits loses nothing.
  shard = {static_cast<std::uint32_t>(index), static_cast<std::uint32_t>(count)};
  return true;
}

// A rate as wget writes one: a positive decimal number of bytes a second, with k, m or g for
// 1024, 1024² or 1024³ of them ("200k", "2.5m"), up to 1024⁴.
bool readRate(const std::string& text, std::uint64_t& bytesPerSecond) {
  // Without a unit `end` is npos, and substr then takes the whole text as the number. For "1e9"
  // the number is "1" and the unit "e9", which no branch below accepts.
  const std::size_t end = text.find_first_not_of("0123456789.");
  const std::string number = text.substr(0, end);
  // With digits and dots alone let through, strtod cannot meet a sign, an exponent, "nan" or
  // "inf". A second dot would make it stop early without an error, so that is refused here, as are
  // ".5k" and a number of more than 20 characters.
  if (number.empty() || number.size() > 20 || number[0] == '.' ||
      std::count(number.begin(), number.end(), '.') > 1)
    return false;
  const double value = std::strtod(number.c_str(), nullptr);
  const std::string unit = end == std::string::npos ? "" : text.substr(end);
  double scale = 1;
  if (unit == "k" || unit == "K")
    scale = 1024.0;
  else if (unit == "m" || unit == "M")
    scale = 1024.0 * 1024;
  else if (unit == "g" || unit == "G")
    scale = 1024.0 * 1024 * 1024;
  else if (!unit.empty())
    return false;
  const double bytes = value * scale;
  // The upper bound keeps the conversion to an integer in range: "2000g" is refused because 1024g
  // is the most. The lower bound matters because a limitRate of 0 means no limit, so "0" or "0.5"
  // must not be stored as one.
  if (!(bytes >= 1) || bytes > 1024.0 * 1024 * 1024 * 1024) return false;
  // The fraction is dropped after scaling: "2.5m" is exactly 2621440, while "1.5" becomes 1.
  bytesPerSecond = static_cast<std::uint64_t>(bytes);
  return true;
}

// Sent as a header line's value: printable ASCII only, so that no text can end the line.
bool isHeaderText(const std::string& text) {
  // Bytes of 0x80 and above fail whether char is signed or not: as negative values they are below
  // 0x20, as positive ones not below 0x7F.
  return !text.empty() &&
         std::all_of(text.begin(), text.end(), [](char c) { return c >= 0x20 && c < 0x7F; });
}

// Takes the value of an option of the service settings or of the run's pace, or gives the line
// saying what it takes.
std::string takeSetting(int letter, const std::string& name, const std::string& value,
                        CommandLine& line) {
  // The values are parsed into locals first, so a refused one leaves the settings unset. An unset
  // setting differs from one given as 0, which is how "--retries=0" can be told from no option at
  // all.
  std::chrono::milliseconds time{0};
  int retries = 0;
  const std::string given = ", not \"" + value + "\"";
  switch (letter) {
    case 'T':
      // The second argument says whether 0 will do: a timeout of 0 is refused here, while a wait
      // of 0 is accepted below.
      if (!readSeconds(value, false, time))
        return name + " takes a positive number of seconds" + given;
      line.settings.timeout = time;
      return "";
    case 'G':
      if (!readSeconds(value, true, time))
        return name + " takes a number of seconds, 0 or more" + given;
      line.wait = time;
      return "";
    case 'L':
      if (!readRate(value, line.limitRate))
        return name + " takes bytes a second, such as 200k or 2m" + given;
      return "";
    case 'Y':
      if (!readRetries(value, retries))
        return name + " takes a whole number from 0 to " + std::to_string(kMaxRetries) + given;
      line.settings.retries = retries;
      return "";
    // A letter that takeOption passes on without a case of its own above would land here and be
    // stored as the user agent.
    default:  // 'U'
      if (!isHeaderText(value)) return name + " takes printable ASCII text" + given;
      line.settings.userAgent = value;
      return "";
  }
}

// Where the options that name one file or folder keep it.
std::string* pathOption(int letter, CommandLine& line) {
  // The pointer leads into `line`, so it is good only as long as that object stays where it is. As
  // in takeSetting, the default takes whatever letter has no case, so a new path option needs its
  // own.
  switch (letter) {
    case 'F':
      return &line.failedFile;
    case 'O':
      return &line.logFile;
    case 'A':
      return &line.warcFile;
    default:  // 'd'
      return &line.directory;
  }
}

// Takes one option's value into the command line, or sets usageError when it is bad.
void takeOption(int letter, const std::string& name, const std::string& value, CommandLine& line) {
  // Two ways lead out of the switch: a return when the value is stored or its own message is set,
  // and a break when a file or folder name is empty, which leads to the shared message at the end.
  unsigned long long number = 0;
  switch (letter) {
    case 'T':
    case 'G':
    case 'L':
    case 'Y':
    case 'U':
      // An empty result means the value was taken. Assigning it straight to usageError loses no
      // earlier message, because parseCommandLine does not call this once an error is set.
      line.usageError = takeSetting(letter, name, value, line);
      if (!line.usageError.empty()) line.usageError = tryHelp(line.usageError);
      return;
    case 'F':
    case 'O':
    case 'A':
    case 'd':
      // "--directory=" passes getopt_long as an option with an empty value, so emptiness has to be
      // caught here. It also lets parseCommandLine read a non-empty failedFile, logFile or
      // warcFile as "the option was given".
      if (value.empty()) break;
      *pathOption(letter, line) = value;
      return;
    case 'M':
      if (!readWarcMaxSize(value, line.warcMaxSize))
        line.usageError = tryHelp(name + " takes a size such as 500m or 2g, or 0 or inf for none" +
                                  ", not \"" + value + "\"");
      return;
    case 'i':
      if (value.empty()) break;
      // List files add up over repeated options, whereas the single paths above are overwritten:
      // of "-d out --directory=o2" the folder o2 remains.
      line.lists.push_back(value);
      return;
    case 'j':
      if (!readWhole(value, kMaxJobs, number)) {
        line.usageError = tryHelp(name + " takes a number from 1 to " + std::to_string(kMaxJobs) +
                                  ", not \"" + value + "\"");
        return;
      }
      // readWhole has limited the number to kMaxJobs, so it fits an unsigned.
      line.jobs = static_cast<unsigned>(number);
      return;
    case 'S':
      if (!readShard(value, line.shard)) {
        line.usageError =
            tryHelp(name + " takes K/N with 1 <= K <= N <= " + std::to_string(kMaxShards) +
                    ", not \"" + value + "\"");
        return;
      }
      return;
  }
  // Reached by the breaks above, for an empty name. 'd' is the one letter among them that names a
  // folder.
  line.usageError = tryHelp(name + " needs a " + (letter == 'd' ? "folder" : "file"));
  return;
}

// The match is exact, so "THUMB" is not taken as a word but gets a suggestion from nearestWord. A
// new word has to be added here, to the flags in takeWords and to the candidates in nearestWord.
bool isOptionalWord(const std::string& word) {
  return word == "thumb" || word == "ply" || word == "view";
}

// A word names a collection when it is a URL (one without an identifier fails later, as "URL not
// valid") or gives an identifier as a viewer URL or bare.
bool namesCollection(const std::string& word) {
  return word.find("://") != std::string::npos || !identifierOf(word).empty();
}

// Counts the fewest insertions, deletions and replacements that turn `a` into `b`, keeping one row
// of the table instead of all of it. After round i, row[j] is the distance from the first i
// letters of `a` to the first j of `b`. Swapped neighbours cost two: "veiw" to "view" is 2,
// "thumbs" to "thumb" is 1.
std::size_t editDistance(const std::string& a, const std::string& b) {
  std::vector<std::size_t> row(b.size() + 1);
  // From an empty prefix of `a`, j letters have to be inserted.
  for (std::size_t j = 0; j <= b.size(); ++j) row[j] = j;
  for (std::size_t i = 1; i <= a.size(); ++i) {
    // `diagonal` carries the previous row's value at j - 1, which the inner loop has overwritten
    // by the time it is needed.
    std::size_t diagonal = row[0];
    row[0] = i;
    for (std::size_t j = 1; j <= b.size(); ++j) {
      // Saved before the next line replaces it, since it is the diagonal of the next column.
      const std::size_t above = row[j];
      row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (a[i - 1] == b[j - 1] ? 0 : 1)});
      diagonal = above;
    }
  }
  return row[b.size()];
}

// The optional word within two edits of the word in lower case ("THUMB", "thumbs", "veiw"), or "".
std::string nearestWord(const std::string& word) {
  std::string nearest;
  // Starting at 3 with a strict comparison admits distances up to 2, and on a tie the earlier
  // candidate stays: "pie" is two edits from both "ply" and "view" and gives "ply". "u" is three
  // from "ply" and further from the others, so it gets no suggestion.
  std::size_t best = 3;
  for (const char* candidate : {"thumb", "ply", "view"}) {
    const std::size_t distance = editDistance(lowerCase(word), candidate);
    if (distance < best) {
      best = distance;
      nearest = candidate;
    }
  }
  return nearest;
}

// Takes the words that are not options. A run without options naming at most one collection
// besides the optional words keeps its old rule: the first word is a collection, whatever it is,
// and a later one a viewer URL or a bare identifier. Any other run takes "thumb", "ply" and
// "view" for words wherever they stand, so that "-i list thumb" asks for thumbnails, and refuses
// a word that is neither a word nor a collection before anything is fetched.
void takeWords(const std::vector<std::string>& words, CommandLine& line) {
  const std::size_t others = static_cast<std::size_t>(
      std::count_if(words.begin(), words.end(), [](const auto& w) { return !isOptionalWord(w); }));
  // Rests on anyOption being final, so the option scan must be over. "x=u thumbs" has two words
  // that are not optional ones and so falls under the newer rule even without an option, which is
  // why "thumbs" is refused there.
  const bool oldRule = !line.anyOption && others <= 1;
  for (std::size_t i = 0; i < words.size(); ++i) {
    const std::string& word = words[i];
    // Or-ed with the old value, so that a flag already set by -t, --ply or --view survives words
    // that do not repeat it.
    line.withThumbnails = line.withThumbnails || word == "thumb";
    line.withPly = line.withPly || word == "ply";
    line.withView = line.withView || word == "view";
    // Under the old rule the first word may be both: "thumb" alone sets withThumbnails above and
    // is also stored as a collection. A later word must hold "://" or be a bare identifier, which
    // is narrower than namesCollection, where "x=y" passes too.
    const bool collection =
        oldRule ? i == 0 || (!isOptionalWord(word) &&
                             (word.find("://") != std::string::npos || isBareIdentifier(word)))
                : !isOptionalWord(word) && namesCollection(word);
    if (collection) {
      line.collections.push_back(word);
    } else if (!isOptionalWord(word)) {
      // The first bad word ends the loop, leaving the words before it in `line`, so usageError has
      // to be looked at before collections. The message closes its own bracket with "try --help)",
      // hence no call of tryHelp.
      const std::string nearest = nearestWord(word);
      line.usageError = "\"" + word + "\" is not a collection or a word (" +
                        (nearest.empty() ? "" : "did you mean \"" + nearest + "\"?; ") +
                        "try --help)";
      return;
    }
  }
}

}  // namespace

CommandLine parseCommandLine(int argc, const char* const* argv) {
  CommandLine line;
  // getopt_long reorders the words after the options; it works on a copy, so that the caller's
  // arguments stay as they were.
  std::vector<std::string> words(argv, argv + argc);
  // These point into the buffers of `words`, which must not grow or change from here on. The null
  // at the end stands where argv[argc] would, and is left out again when the words are passed to
  // takeWords.
  std::vector<char*> pointers;
  for (std::string& word : words) pointers.push_back(word.data());
  pointers.push_back(nullptr);
  optind = 0;  // a fresh scan, however often this runs
  opterr = 0;
  for (;;) {
    // Set afresh in each round because getopt_long leaves it alone for a short option; an old
    // index would put the wrong long name into the message.
    int longIndex = -1;
    const int letter = getopt_long(argc, pointers.data(), kShortOptions, kOptions, &longIndex);
    if (letter == -1) break;
    if (letter == 'h') line.help = true;  // wherever it stands, whatever else is wrong
    // Refused options (':' and '?') count as well. -h and --version do not, so a run with just
    // these still reads its words by the old rule.
    if (letter != 'h' && letter != 'V') line.anyOption = true;
    // The scan goes on after an error so that a later --help is still seen, but nothing else is
    // stored and the first message stays.
    if (!line.usageError.empty()) continue;
    switch (letter) {
      case 'h':
        break;
      case 'V':
        line.version = true;
        break;
      case 't':
        line.withThumbnails = true;
        break;
      case 'P':
        line.withPly = true;
        break;
      case 'W':
        line.withView = true;
        break;
      case 'C':
        line.check = true;
        break;
      case 'R':
        line.repair = true;
        break;
      case 'q':
        line.quiet = true;
        break;
      // Returned instead of '?' for a missing value because kShortOptions starts with a colon.
      case ':':
        line.usageError = tryHelp(refusedName(pointers.data(), optopt, false) + " needs a value");
        break;
      // Covers unknown options, long names cut so short that they fit several, and a value given
      // to an option that takes none, so the message keeps the "=value".
      case '?':
        line.usageError =
            tryHelp("unknown option \"" + refusedName(pointers.data(), optopt, true) + "\"");
        break;
      default:
        // The letters that get here all have required_argument in kOptions, so optarg is set; an
        // option without a value needs its own case above. The name follows the form used, "-j" or
        // "--jobs", with a shortened long option spelled out in full.
        takeOption(
            letter,
            longIndex >= 0 ? std::string("--") + kOptions[longIndex].name : shortName(letter),
            optarg, line);
    }
  }
  // These checks wait for the end of the scan so that the order of the options does not matter.
  // Each one tests usageError again, so the first conflict found is the one reported.
  if (line.usageError.empty() && line.check && !line.failedFile.empty())
    line.usageError = tryHelp("--failed names what a download left unfinished: not with --check");
  if (line.usageError.empty() && line.check && !line.logFile.empty())
    line.usageError = tryHelp("--log records a download: not with --check");
  if (line.usageError.empty() && line.check && !line.warcFile.empty())
    line.usageError = tryHelp("--warc records what a download fetches: not with --check");
  // A size of 0 means no limit and is also the default, so "--warc-max-size 0" passes without
  // --warc.
  if (line.usageError.empty() && line.warcMaxSize > 0 && line.warcFile.empty())
    line.usageError = tryHelp("--warc-max-size is the size of the files of --warc: not without it");
  // getopt_long has moved the words that are not options behind the options, in their order, and
  // optind is the first of them. Skipping the call after an error keeps a bad word from replacing
  // an option's message.
  if (line.usageError.empty()) takeWords({pointers.begin() + optind, pointers.end() - 1}, line);
  return line;
}

// A test compares this text character by character, so a change of wording has to be made there
// too.
std::string usageText(const std::string& program, const std::string& serviceHostName) {
  return "Usage: " + program + " <url> [optional]\n" + "<url>: link to Vantora (http://" +
         serviceHostName + "/view.aspx?cid=GUID)\n" +
         "[optional] : thumb (will download thumbs)\n" +
         "[optional] : ply (will write point clouds and cameras as PLY files)\n" + "\n" +
         "Example: " + program + " http://" + serviceHostName +
         "/view.aspx?cid=1471c7c7-da12-4859-9289-a2e6d2129319 thumb\n" +
         "will download json, thumbs and bin files and put everything in a GUID folder\n";
}

std::string helpText(const std::string& program, const std::string& serviceHostName) {
  // The examples at the end cut the last four characters, the length of "GUID", and put a full
  // identifier in their place, so the address must keep ending in that word.
  const std::string url = "http://" + serviceHostName + "/view.aspx?cid=GUID";
  // The limits and defaults are spelled out in the text, such as 1 to 64 for --jobs, and do not
  // follow kMaxJobs or the other constants by themselves. VANTORA_VERSION is joined to its
  // neighbours by the compiler and so has to be a string literal.
  return "Usage: " + program +
         " [OPTIONS] [URL|ID]... [thumb] [ply] [view]\n"
         "       " +
         program +
         " --check [OPTIONS] [URL|ID]...\n"
         "Copies each collection of the Vantora service (" +
         url +
         ")\n"
         "into a folder named after its identifier (8-4-4-4-12 hexadecimal digits), which\n"
         "a collection may also be named by. A run resumes where an interrupted run stopped.\n"
         "The words thumb, ply and view ask for the thumbnails, PLY files and the viewer\n"
         "page wherever they stand, but first in a run of one collection without options,\n"
         "where the first word is always the collection.\n"
         "Every run but one collection without options also writes SHA256SUMS and\n"
         "manifest.json into each collection folder.\n"
         "\n"
         "Options:\n"
         "  -i, --input FILE      read collections from FILE, one a line ('-': standard input;\n"
         "                        blank lines and lines starting with '#' are skipped)\n"
         "  -d, --directory DIR   make the collection folders in DIR (made if missing)\n"
         "  -t, --thumbs          also fetch the thumbnails (the word thumb)\n"
         "      --ply             write PLY files of the points and cameras (the word ply)\n"
         "      --view            write a viewer page, view/index.html, that opens offline\n"
         "                        in a browser (the word view)\n"
         "      --check           fetch nothing: check each collection folder against its\n"
         "                        manifest (SHA256SUMS, manifest.json) and its readers\n"
         "      --repair          also fetch again each stored file that changed since it\n"
         "                        was stored or that its reader refuses, in its place\n"
         "  -j, --jobs N          collections whose files are in flight at once, 1 to 64\n"
         "                        (default 64)\n"
         "  -q, --quiet           no progress line and no summaries: failures and the tally\n"
         "      --shard K/N       keep shard K of N of the collections (FNV-1a 64 of the\n"
         "                        identifier in lower case, modulo N, is K - 1)\n"
         "      --timeout SECONDS\n"
         "                        seconds of silence before a connection is given up\n"
         "                        (VANTORA_TIMEOUT; default 60)\n"
         "      --retries N       rounds of asking again after transient failures, 0 to 10\n"
         "                        (VANTORA_RETRIES; default 3)\n"
         "      --user-agent TEXT sent as User-Agent (default vantora-download/" VANTORA_VERSION
         ";\n"
         "                        a run without options sends none)\n"
         "      --wait SECONDS    the pause between collections, which then go one at a time\n"
         "      --limit-rate RATE bytes a second read over the whole run at most (200k, 2m:\n"
         "                        k is 1024 bytes, m 1024 k); the connections stay as they are\n"
         "      --failed FILE     after the run, write the identifiers of the collections\n"
         "                        not complete into FILE, one a line, for -i (empty: none)\n"
         "      --log FILE        write what the run does into FILE as it goes, one JSON\n"
         "                        object a line ('-': standard error): each collection's\n"
         "                        start and end, each file that failed, each retry, the end\n"
         "      --warc FILE       also record every request and answer of the run, as they\n"
         "                        went over the wire, in the WARC file FILE.warc.gz (each\n"
         "                        record a gzip member), with each collection's manifest\n"
         "      --warc-max-size SIZE\n"
         "                        the WARC files grow to SIZE at most (500m, 2g: k is 1024\n"
         "                        bytes; 0 or inf: no limit): FILE-00000.warc.gz, FILE-00001...\n"
         "  -h, --help            this text\n"
         "      --version         the program's name and version\n"
         "\n"
         "Environment (an option, where there is one, wins):\n"
         "  VANTORA_CONNECT_HOST  host[:port] the service call connects to (ws.vantora.net)\n"
         "  VANTORA_HOST          the service's host name, sent and shown (vantora.net)\n"
         "  VANTORA_NAMESPACE     XML namespace of the service call\n"
         "  VANTORA_TIMEOUT       seconds of silence before a connection is given up (60)\n"
         "  VANTORA_RETRIES       rounds of asking again after transient failures (3, up to 10)\n"
         "  http_proxy            proxy for http:// URLs (HTTP_PROXY is not read)\n"
         "  https_proxy, HTTPS_PROXY   proxy for https:// URLs, through CONNECT\n"
         "  no_proxy, NO_PROXY    hosts, domains and address ranges reached directly\n"
         "  SSL_CERT_FILE, SSL_CERT_DIR   the trust store, in place of the system's\n"
         "\n"
         "Exit status:\n"
         "  0    every collection is complete (with --check: every folder is intact)\n"
         "  1    some collection is incomplete or failed, or was not valid\n"
         "  2    the command line or a list file cannot be used\n"
         "  255  no collection was named (the short usage text)\n"
         "  129, 130, 143   interrupted by SIGHUP, SIGINT, SIGTERM: run again to fetch the rest\n"
         "\n"
         "Examples:\n"
         "  " +
         program + " " + url.substr(0, url.size() - 4) +
         "1471c7c7-da12-4859-9289-a2e6d2129319 thumb\n"
         "      one collection, with its thumbnails, into ./1471c7c7-da12-4859-9289-a2e6d2129319\n"
         "  " +
         program +
         " -i list.txt -d archive thumb --failed failed.txt\n"
         "      every collection of list.txt into archive/; those not complete in failed.txt\n"
         "  " +
         program +
         " --check -i list.txt -d archive\n"
         "      check what archive/ holds of them, fetching nothing\n"
         "  " +
         program +
         " --repair -i failed.txt -d archive thumb\n"
         "      fetch again what is missing or damaged in their folders\n"
         "  " +
         program +
         " --shard 2/3 -i list.txt -d archive\n"
         "      the second of three machines sharing list.txt: each collection on one only\n";
}
