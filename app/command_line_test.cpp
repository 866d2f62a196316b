/*
 * Checks the command line parser and its usage text, and also the functions that find an
 * identifier in a word, drop repeated ones and divide them into shards. Most tests walk a table
 * whose rows hold an input and the expected result. The parser's rows go through parse(), which
 * supplies argument 0, so they list just what a user would type. Error lines and the usage text
 * are compared whole, so a change of wording in the parser has to be repeated here.
 */
#include "app/command_line.h"

#include <gtest/gtest.h>

#include "app/collection_entry.h"
#include "testing/test_support.h"

namespace {

// A well-formed identifier in lower case; the identifier tests below vary its case, length and
// characters to find the edges of the rule.
const char* const kId = "1471c7c7-da12-4859-9289-a2e6d2129319";

// Takes the vector by value, so the insertion leaves the table's row alone. The array has no null
// after its last element, which is enough here because parseCommandLine copies by argc and adds
// its own.
CommandLine parse(std::vector<const char*> argv) {
  argv.insert(argv.begin(), "p");
  return parseCommandLine(static_cast<int>(argv.size()), argv.data());
}

}  // namespace

// The rows cover both readings of a word: without an option and with at most one collection the
// first word is taken as it stands, so "u" passes; otherwise a collection must look like one,
// hence "x=u" and kId in the other rows.
TEST(CommandLine, WordsAndOptionsAreReadAsGetoptLongReadsThem) {
  using V = std::vector<std::string>;
  struct Case {
    std::vector<const char*> argv;
    V collections;
    // `view` has a default so that rows which do not concern it can leave out the fifth value.
    bool thumbs, ply, view = false;
  } cases[] = {
      {{}, {}, false, false},
      {{"u"}, {"u"}, false, false},
      {{"thumb"}, {"thumb"}, true, false},  // the first word is always a collection
      {{"thumb", "ply"}, {"thumb"}, true, true},
      {{"http://h/v?cid=X", "ply", "thumb"}, {"http://h/v?cid=X"}, true, true},
      {{"x=y", "https://h/v?cid=Z", kId}, {"x=y", "https://h/v?cid=Z", kId}, false, false},
      {{"-t", "--ply", "x=u"}, {"x=u"}, true, true},
      {{"x=u", "--thumbs"}, {"x=u"}, true, false},
      {{"--", "-u"}, {"-u"}, false, false},
      {{"u", "view"}, {"u"}, false, false, true},
      {{"--view", kId}, {kId}, false, false, true},
      // No option, one collection: the first word is the collection, as it always was.
      {{"thumb", "http://h/v?cid=X"}, {"thumb", "http://h/v?cid=X"}, true, false},
      // With an option or several collections, the words are words wherever they stand.
      {{"-i", "list", "thumb"}, {}, true, false},
      {{"-d", "out", "thumb", "http://h/v?cid=X"}, {"http://h/v?cid=X"}, true, false},
      {{"ply", kId, "x=y", "view"}, {kId, "x=y"}, false, true, true},
  };
  for (const Case& c : cases) {
    const CommandLine line = parse(c.argv);
    EXPECT_EQ(line.usageError, "") << c.argv.size();
    EXPECT_EQ(line.collections, c.collections);
    EXPECT_EQ(line.withThumbnails, c.thumbs);
    EXPECT_EQ(line.withPly, c.ply);
    EXPECT_EQ(line.withView, c.view);
  }
  // Several spellings in one call: in "-qtj" the last letter takes the next word as its value,
  // "-i-" carries the value "-" attached, and --shard joins it with '='. The second folder
  // replaces the first, while both lists are kept.
  const CommandLine all =
      parse({"-qtj", "8", "--shard=3/5", "-d", "out", "--input", "a.txt", "-i-", "--directory=o2"});
  EXPECT_TRUE(all.quiet && all.withThumbnails && all.anyOption);
  EXPECT_EQ(all.jobs, 8u);
  EXPECT_EQ(all.shard.index, 3u);
  EXPECT_EQ(all.shard.count, 5u);
  EXPECT_EQ(all.directory, "o2");
  EXPECT_EQ(all.lists, (V{"a.txt", "-"}));
  EXPECT_FALSE(parse({"u", "thumb"}).anyOption);
  // Help has to be reported even though another option on the line is refused.
  EXPECT_TRUE(parse({"u", "--help", "--bogus"}).help);
  EXPECT_TRUE(parse({"--version"}).version);
  // With an option given, "u" is not a valid collection and sets usageError, but the flag is
  // stored during the scan, before the words are judged, and that is what is looked at here and
  // for --repair.
  EXPECT_TRUE(parse({"--check", "u"}).check);
  EXPECT_FALSE(parse({"u"}).check);
  EXPECT_TRUE(parse({"u", "--repair"}).repair && parse({"u", "--repair"}).anyOption);
  EXPECT_FALSE(parse({"u"}).repair);
  // Zero is a proper value for --retries and --wait and must arrive as such. Fractions of a second
  // are kept as milliseconds, 2.5 becoming 2500.
  const CommandLine settings = parse({"--timeout", "2.5", "--retries=0", "--user-agent", "A/1 (x)",
                                      "--wait", "0", "--failed", "f", kId});
  EXPECT_EQ(settings.settings.timeout, std::chrono::milliseconds(2500));
  EXPECT_EQ(settings.settings.retries, 0);
  EXPECT_EQ(settings.settings.userAgent, "A/1 (x)");
  EXPECT_EQ(settings.wait, std::chrono::milliseconds(0));
  EXPECT_EQ(settings.failedFile, "f");
  EXPECT_EQ(parse({"--log", "-", kId}).logFile, "-");
  // The size takes a fraction and a unit: 1.5 times 1024 is 1536. Below, "inf" is stored as 0, the
  // value for no limit.
  const CommandLine warc = parse({"--warc", "run", "--warc-max-size=1.5k", kId});
  EXPECT_EQ(warc.warcFile, "run");
  EXPECT_EQ(warc.warcMaxSize, 1536u);
  EXPECT_TRUE(warc.anyOption);
  EXPECT_EQ(parse({"--warc=r", "--warc-max-size", "inf", kId}).warcMaxSize, 0u);
  EXPECT_EQ(parse({kId}).warcFile, "");
  EXPECT_EQ(parse({"--wait=1.5", kId}).wait, std::chrono::milliseconds(1500));
  // Units work in either case and count in steps of 1024, so 200k is 204800. "1.5" shows that a
  // fraction of a byte is dropped, not rounded up.
  for (const auto& [rate, bytes] : std::vector<std::pair<const char*, std::uint64_t>>{
           {"1", 1}, {"200k", 204800}, {"2.5M", 2621440}, {"1g", 1073741824}, {"1.5", 1}})
    EXPECT_EQ(parse({"--limit-rate", rate, kId}).limitRate, bytes) << rate;
  // Without the options the three settings stay unset instead of holding a default, so that
  // whoever reads them can tell "not given" from a given value.
  const CommandLine none = parse({kId});
  EXPECT_EQ(none.limitRate, 0u);
  EXPECT_FALSE(none.settings.timeout || none.settings.retries || none.settings.userAgent);
}

// The expected lines repeat the option as it was typed, "-j" or "--jobs", and in the cluster "-tx"
// name just the letter at fault. Many rows pair a bad option with "u", which would be refused as a
// word itself: the option's message must win. The limits are tried from just outside, such as 0
// and 65 for jobs, 4097 for the shard count and 11 for retries.
TEST(CommandLine, UnknownWordsAndBadValuesNameWhatIsWrong) {
  struct Case {
    std::vector<const char*> argv;
    std::string error;
  } cases[] = {
      {{"x=u", "thumbs"},
       "\"thumbs\" is not a collection or a word (did you mean \"thumb\"?; try --help)"},
      {{"x=u", "THUMB"},
       "\"THUMB\" is not a collection or a word (did you mean \"thumb\"?; try --help)"},
      {{"-i", "list", "thumbs"},
       "\"thumbs\" is not a collection or a word (did you mean \"thumb\"?; try --help)"},
      {{"-d", "out", "veiw", kId},
       "\"veiw\" is not a collection or a word (did you mean \"view\"?; try --help)"},
      {{kId, "plys"}, "\"plys\" is not a collection or a word (did you mean \"ply\"?; try --help)"},
      {{"u", "x=y"}, "\"u\" is not a collection or a word (try --help)"},
      {{kId, "1471c7c7-da12"}, "\"1471c7c7-da12\" is not a collection or a word (try --help)"},
      {{"-q", "u"}, "\"u\" is not a collection or a word (try --help)"},
      {{"u", "--bogus"}, "unknown option \"--bogus\" (try --help)"},
      {{"u", "-x"}, "unknown option \"-x\" (try --help)"},
      {{"-tx", "u"}, "unknown option \"-x\" (try --help)"},
      {{"u", "--quiet=yes"}, "unknown option \"--quiet=yes\" (try --help)"},
      {{"u", "-j", "0"}, "-j takes a number from 1 to 64, not \"0\" (try --help)"},
      {{"u", "--jobs=65"}, "--jobs takes a number from 1 to 64, not \"65\" (try --help)"},
      {{"u", "-j", "4x"}, "-j takes a number from 1 to 64, not \"4x\" (try --help)"},
      {{"u", "--shard", "3/2"},
       "--shard takes K/N with 1 <= K <= N <= 4096, not \"3/2\" (try --help)"},
      {{"u", "--shard=0/2"},
       "--shard takes K/N with 1 <= K <= N <= 4096, not \"0/2\" (try --help)"},
      {{"u", "--shard=1/4097"},
       "--shard takes K/N with 1 <= K <= N <= 4096, not \"1/4097\" (try --help)"},
      {{"u", "-d"}, "-d needs a value (try --help)"},
      {{"u", "--directory"}, "--directory needs a value (try --help)"},
      {{"u", "--directory="}, "--directory needs a folder (try --help)"},
      {{"u", "-i", ""}, "-i needs a file (try --help)"},
      {{kId, "--timeout", "0"},
       "--timeout takes a positive number of seconds, not \"0\" (try --help)"},
      {{kId, "--timeout=2s"},
       "--timeout takes a positive number of seconds, not \"2s\" (try --help)"},
      {{kId, "--retries", "11"},
       "--retries takes a whole number from 0 to 10, not \"11\" (try --help)"},
      {{kId, "--retries=-1"},
       "--retries takes a whole number from 0 to 10, not \"-1\" (try --help)"},
      {{kId, "--wait", "-1"},
       "--wait takes a number of seconds, 0 or more, not \"-1\" (try --help)"},
      {{kId, "--wait=nan"},
       "--wait takes a number of seconds, 0 or more, not \"nan\" (try --help)"},
      {{kId, "--user-agent="}, "--user-agent takes printable ASCII text, not \"\" (try --help)"},
      {{kId, "--limit-rate", "0"},
       "--limit-rate takes bytes a second, such as 200k or 2m, not \"0\" (try --help)"},
      {{kId, "--limit-rate=2mb"},
       "--limit-rate takes bytes a second, such as 200k or 2m, not \"2mb\" (try --help)"},
      {{kId, "--limit-rate=.5k"},
       "--limit-rate takes bytes a second, such as 200k or 2m, not \".5k\" (try --help)"},
      {{kId, "--limit-rate=1e9"},
       "--limit-rate takes bytes a second, such as 200k or 2m, not \"1e9\" (try --help)"},
      {{kId, "--limit-rate=2000g"},
       "--limit-rate takes bytes a second, such as 200k or 2m, not \"2000g\" (try --help)"},
      {{kId, "--user-agent", "a\r\nX: y"},
       "--user-agent takes printable ASCII text, not \"a\r\nX: y\" (try --help)"},
      {{kId, "--timeout"}, "--timeout needs a value (try --help)"},
      {{kId, "--failed="}, "--failed needs a file (try --help)"},
      {{kId, "--log="}, "--log needs a file (try --help)"},
      {{kId, "--check", "--log", "-"}, "--log records a download: not with --check (try --help)"},
      {{kId, "--check", "--failed", "f"},
       "--failed names what a download left unfinished: not with --check (try --help)"},
      {{kId, "--warc="}, "--warc needs a file (try --help)"},
      {{kId, "--warc"}, "--warc needs a value (try --help)"},
      {{kId, "--check", "--warc", "r"},
       "--warc records what a download fetches: not with --check (try --help)"},
      {{kId, "--warc-max-size", "1g"},
       "--warc-max-size is the size of the files of --warc: not without it (try --help)"},
      {{kId, "--warc", "r", "--warc-max-size", "2x"},
       "--warc-max-size takes a size such as 500m or 2g, or 0 or inf for none, not \"2x\" (try "
       "--help)"},
      {{kId, "--warc", "r", "--warc-max-size=-1"},
       "--warc-max-size takes a size such as 500m or 2g, or 0 or inf for none, not \"-1\" (try "
       "--help)"},
  };
  // The expected error also serves as the label, since it tells the rows apart better than the
  // arguments.
  for (const Case& c : cases) EXPECT_EQ(parse(c.argv).usageError, c.error) << c.error;
}

// The last rows miss the bare form by one step each: a digit short, a digit too many, an
// underscore for a hyphen, a letter outside the hexadecimal digits. Where a URL holds a second
// '=', a full identifier is still found, while a plain "X" is not.
TEST(CollectionEntry, IdentifiersOfUrlsAndBareIdentifiers) {
  const std::string upper = "1471C7C7-DA12-4859-9289-A2E6D2129319";
  struct Case {
    std::string text, id;
  } cases[] = {
      {kId, kId},
      {upper, upper},  // kept as written
      {"http://h/view.aspx?cid=" + std::string(kId) + "&lang=en", kId},
      {"http://h/view.aspx?lang=en&cid=" + std::string(kId) + "#x", kId},
      {"http://h/view.aspx?cid=X&y=1", ""},
      {"http://h/view.aspx?cid=abc", "abc"},  // today's rule first
      {"1471c7c7-da12-4859-9289-a2e6d212931", ""},
      {"1471c7c7-da12-4859-9289-a2e6d21293190", ""},
      {"1471c7c7_da12-4859-9289-a2e6d2129319", ""},
      {"g471c7c7-da12-4859-9289-a2e6d2129319", ""},
      {"thumb", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(identifierOf(c.text), c.id) << c.text;
}

// The first spelling seen is the one taken, whichever case it has, and later ones count as
// repeats. "x" and "X" show that this holds for text that is not a full identifier as well.
TEST(CollectionEntry, AnIdentifierIsTakenOnceWhateverItsCase) {
  const std::string upper = "1471C7C7-DA12-4859-9289-A2E6D2129319";
  const std::string mixed = "1471c7c7-DA12-4859-9289-a2e6d2129319";
  struct Case {
    std::vector<std::string> ids;
    std::vector<bool> taken;
  } cases[] = {
      {{kId, upper, mixed, kId}, {true, false, false, false}},
      {{upper, kId}, {true, false}},
      {{"x", "X", "y"}, {true, false, true}},
  };
  for (const Case& c : cases) {
    // Made anew for each row, so nothing taken in one row counts in the next. Shard 1 of 1 is the
    // whole list, which leaves repetition as the reason for a false.
    TakenIdentifiers taken({1, 1});
    std::vector<bool> got;
    for (const std::string& id : c.ids) got.push_back(taken.take(id));
    EXPECT_EQ(got, c.taken) << c.ids[0];
  }
}

TEST(CollectionEntry, ShardsAreDisjointAndTogetherTheWhole) {
  // FNV-1a 64, as documented: the offset basis for nothing, and its known value for "a".
  EXPECT_EQ(identifierHash(""), 14695981039346656037ull);
  // A published value pins the hash itself. Machines that share a list must agree on it, or
  // collections would be fetched twice or not at all.
  EXPECT_EQ(identifierHash("a"), 0xaf63dc4c8601ec8cull);
  // Case must not matter, or two spellings of one identifier could fall to different machines.
  EXPECT_EQ(identifierHash("A"), identifierHash("a"));
  // 700 identifiers over 7 shards make 100 each on average; the last check asks for more than half
  // of that.
  const std::uint32_t count = 7;
  std::vector<std::size_t> sizes(count);
  for (int i = 0; i < 700; ++i) {
    const std::string id = "id" + std::to_string(i);
    int shards = 0;
    for (std::uint32_t k = 1; k <= count; ++k)
      if (inShard(id, {k, count})) {
        ++shards;
        ++sizes[k - 1];
      }
    // Exactly one covers both claims of the test's name: 0 would mean a collection no machine
    // keeps, 2 one that is fetched twice.
    EXPECT_EQ(shards, 1) << id;
  }
  for (std::size_t size : sizes) EXPECT_GT(size, 50u);  // none left empty by the hash
}

// The program name and the host each appear twice in the text, and both places have to be filled
// in.
TEST(CommandLine, UsageNamesTheProgramTheHostAndTheOptionalWords) {
  EXPECT_EQ(
      usageText("./vd", "h.example"),
      "Usage: ./vd <url> [optional]\n"
      "<url>: link to Vantora (http://h.example/view.aspx?cid=GUID)\n"
      "[optional] : thumb (will download thumbs)\n"
      "[optional] : ply (will write point clouds and cameras as PLY files)\n"
      "\n"
      "Example: ./vd http://h.example/view.aspx?cid=1471c7c7-da12-4859-9289-a2e6d2129319 thumb\n"
      "will download json, thumbs and bin files and put everything in a GUID folder\n");
}

// A run such as "==" counts as one separator, and a part after '#' is cut off. Spaces, '&' and
// dots are kept as they are, but a tab or a null character makes the result empty.
TEST(CollectionId, IsTheTextAfterTheOnlyEqualsRunAndAUsableFolderName) {
  // The row with the null character passes its length, 5, because a string built from the literal
  // alone would end at the null and the case would not be tested.
  struct Case {
    std::string url, id;
  } cases[] = {
      {"http://vantora.net/view.aspx?cid=1471c7c7-da12-4859-9289-a2e6d2129319",
       "1471c7c7-da12-4859-9289-a2e6d2129319"},
      {"http://h/view.aspx?cid==X", "X"},
      {"x=y", "y"},
      {"http://h/v?cid=X#top", "X"},
      {"http://h/v?cid=X ", "X "},
      {"http://h/v?cid=A&B", "A&B"},
      {"x=a\tb", ""},
      {std::string("x=a\0b", 5), ""},
      {"x=...", "..."},
  };
  for (const Case& c : cases) EXPECT_EQ(collectionIdFromUrl(c.url), c.id) << c.url;
  // The list of bad URLs comes from the shared test support; an empty identifier is how
  // collectionIdFromUrl reports them.
  for (const std::string& url : invalidViewerUrls()) EXPECT_EQ(collectionIdFromUrl(url), "") << url;
}
