/*
 * Runs the descriptor reader over made-up SOAP answers and checks the fields found or the exact
 * line a run would print for a refusal. envelope() wraps fields in the elements around a result,
 * readInfo() stores the text as id/soap.xml, and readStoredInfo() reads it back, turning a failed
 * Status into a throw. The paths are relative, so a test that stores a file makes its
 * ScratchFolder first. The exact depth bound is also checked on readDescriptor directly, without a
 * file.
 */
#include "collection/descriptor_reader.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "base/folder.h"
#include "testing/test_support.h"

namespace {

// Envelope, Body, Response and Result put the fields inside the fourth level, where the reader
// looks for them. `before` lands between the XML declaration and the root element.
std::string envelope(const std::string& fields, const std::string& before = "") {
  return "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n" + before +
         "<soap:Envelope xmlns:soap=\"http://www.w3.org/2003/05/soap-envelope\"><soap:Body>"
         "<GetCollectionDataResponse><GetCollectionDataResult>" +
         fields +
         "</GetCollectionDataResult></GetCollectionDataResponse></soap:Body></soap:Envelope>\n";
}

// The two fields a descriptor cannot do without, so a test that appends them can vary the others
// freely.
const char* kUrls =
    "<JsonUrl>http://h/c.json</JsonUrl><CollectionRoot>http://h/root/</CollectionRoot>";

// `depth` elements, each inside the one before.
std::string nested(int depth) {
  std::string xml;
  for (int i = 0; i < depth; ++i) xml += "<a>";
  for (int i = 0; i < depth; ++i) xml += "</a>";
  return xml;
}

// The folder's soap.xml read, or a throw with the line a run prints for it.
CollectionInfo readStoredInfo() {
  Collection collection("id");
  const CollectionFolder folder("id");
  if (Status read = readDescriptorFile(folder, collection.info); !read.ok())
    throw std::runtime_error(folder.descriptorFile() + ": " + refusedStoredFile(read.error()));
  return collection.info;
}

CollectionInfo readInfo(const std::string& soap) {
  makeDirectory("id");
  writeFile(CollectionFolder("id").descriptorFile(), soap);
  return readStoredInfo();
}

}  // namespace

TEST(DescriptorReader, ReadsAllSixFields) {
  ScratchFolder scratch;
  CollectionInfo info = readInfo(envelope(
      "<Result>OK</Result><CollectionType>Synth</CollectionType><DzcUrl>http://h/d.dzc</DzcUrl>"
      "<JsonUrl>http://h/c.json</JsonUrl><CollectionRoot>http://h/root/</CollectionRoot>"
      "<PrivacyLevel>Public</PrivacyLevel>"));
  EXPECT_TRUE(info.resultOk);
  EXPECT_EQ(info.collectionKind, 0);
  EXPECT_EQ(info.dzcUrl, "http://h/d.dzc");
  EXPECT_EQ(info.jsonUrl, "http://h/c.json");
  EXPECT_EQ(info.collectionRoot, "http://h/root/");
  EXPECT_EQ(info.privacyLevel, "Public");
}

// Both fields match with case: "ok" is not "OK" and "synth" is not "Synth". With both URLs present
// such a mismatch does not refuse the file; it gives resultOk false and kind 1, just as a missing
// or empty field does.
TEST(DescriptorReader, ComparesResultAndTypeExactly) {
  struct Case {
    const char* fields;
    bool resultOk;
    int kind;
  } cases[] = {
      {"<Result>ok</Result><CollectionType>synth</CollectionType>", false, 1},
      {"<Result>OK!</Result><CollectionType>Other</CollectionType>", false, 1},
      {"<Result/><CollectionType/>", false, 1},
      {"", false, 1},
      {"<CollectionType>Synth</CollectionType><Result>OK</Result>", true, 0},
  };
  for (const Case& c : cases) {
    ScratchFolder scratch;
    CollectionInfo info = readInfo(envelope(std::string(c.fields) + kUrls));
    EXPECT_EQ(info.resultOk, c.resultOk) << c.fields;
    EXPECT_EQ(info.collectionKind, c.kind) << c.fields;
    EXPECT_EQ(info.dzcUrl, "") << c.fields;
  }
}

// The two JsonUrl elements differ, so the expected value shows which one counts, with its entity
// decoded to a plain &.
TEST(DescriptorReader, FindsFieldsAmongOthersTakesTheFirstAndDecodesEntities) {
  ScratchFolder scratch;
  CollectionInfo info = readInfo(envelope(
      "<Other>x</Other><a:Result>OK</a:Result><JsonUrl>http://h/c.json?a=1&amp;b=2</JsonUrl>"
      "<JsonUrl>http://elsewhere/</JsonUrl><CollectionRoot>http://h/root/</CollectionRoot>",
      "<!-- a comment -->\n"));
  EXPECT_FALSE(info.resultOk);  // a prefixed name does not match
  EXPECT_EQ(info.jsonUrl, "http://h/c.json?a=1&b=2");
  EXPECT_EQ(info.collectionRoot, "http://h/root/");
}

// A case has to stay clear of the other bounds to reach its own: 50000 nested elements take 7
// bytes each, 350000 in all, so their depth and not the 1 MiB size bound refuses them. The SOAP
// fault does have a fourth level, soap:Reason, and therefore fails on JsonUrl rather than on a
// missing result element.
TEST(DescriptorReader, RefusesFilesWithoutWhatTheRunNeeds) {
  struct Case {
    std::string soap, message;
  } cases[] = {
      {"", "id/soap.xml: no result element (delete the file to fetch it again)"},
      {"<html><body>Service Unavailable</body></html>",
       "id/soap.xml: no result element (delete the file to fetch it again)"},
      {"<soap:Envelope><soap:Body><soap:Fault><soap:Reason><soap:Text>boom</soap:Text>"
       "</soap:Reason></soap:Fault></soap:Body></soap:Envelope>",
       "id/soap.xml: JsonUrl is missing or empty (delete the file to fetch it again)"},
      {envelope("<JsonUrl/><CollectionRoot>http://h/</CollectionRoot>"),
       "id/soap.xml: JsonUrl is missing or empty (delete the file to fetch it again)"},
      {envelope("<JsonUrl>http://h/c.json</JsonUrl>"),
       "id/soap.xml: CollectionRoot is missing or empty (delete the file to fetch it again)"},
      {envelope("<Result>NotFound</Result>"),
       "id/soap.xml: the service answered Result \"NotFound\" (delete the file to fetch it again)"},
      {nested(50000),
       "id/soap.xml: nested deeper than 64 levels (delete the file to fetch it again)"},
      // URLs no fetch could use: never shown, since they may carry a password.
      {envelope(
           "<JsonUrl>ftp://u:secret@h/c.json</JsonUrl><CollectionRoot>http://h/</CollectionRoot>"),
       "id/soap.xml: JsonUrl is not an http:// or https:// URL (delete the file to fetch it "
       "again)"},
      {envelope("<JsonUrl>HTTPS://h/c.json</JsonUrl><CollectionRoot>/root/</CollectionRoot>"),
       "id/soap.xml: CollectionRoot is not an http:// or https:// URL (delete the file to fetch it "
       "again)"},
      {envelope("<JsonUrl>http://h/c.json</JsonUrl><CollectionRoot>http://h/" +
                std::string(500000, 'r') + "</CollectionRoot>"),
       "id/soap.xml: CollectionRoot of 500009 bytes is longer than 8 KiB (delete the file to "
       "fetch it again)"},
      {envelope(kUrls) + std::string(1024 * 1024, ' '),
       "id/soap.xml: larger than 1 MiB (delete the file to fetch it again)"},
  };
  for (const Case& c : cases) {
    ScratchFolder scratch;
    try {
      readInfo(c.soap);
      // Records the failure and goes on, so one accepted text does not hide the cases after it.
      ADD_FAILURE() << "accepted " << c.soap;
    } catch (const std::runtime_error& error) {
      EXPECT_EQ(error.what(), c.message);
    }
  }
}

// Not even the folder exists here; the absent file reads as an empty text, which has no result
// element.
TEST(DescriptorReader, MissingFileIsRefusedLikeAnEmptyOne) {
  ScratchFolder scratch;
  EXPECT_THROW(readStoredInfo(), std::runtime_error);
}

TEST(DescriptorReader, NestingIsCountedOnElementsOnly) {
  ScratchFolder scratch;
  // 59 levels of elements below the result element (at level 4), with comments, CDATA,
  // self-closed elements and markup inside quoted values, none of which adds a level.
  std::string deep = "<!-- <a><a><a> --><![CDATA[<a><a>]]><b/><c x=\"<a>\" y='/>'/>";
  // With the result element at level 4, the 59 wrappers reach level 63. Counting the three
  // openings in the comment would give 66 and the two in the CDATA section 65, both past the bound
  // of 64.
  for (int i = 0; i < 59; ++i) deep = "<w>" + deep + "</w>";
  EXPECT_EQ(readInfo(envelope(std::string(kUrls) + deep)).jsonUrl, "http://h/c.json");
  CollectionInfo info;
  // 64 levels are within the bound, so the reader gets as far as looking for JsonUrl in the fourth
  // element; one level more is refused for its depth.
  EXPECT_EQ(readDescriptor(nested(64), info).error(), "JsonUrl is missing or empty");
  EXPECT_EQ(readDescriptor(nested(65), info).error(), "nested deeper than 64 levels");
}

TEST(DescriptorReader, NotARegularFileIsRefusedWithoutOpeningIt) {
  ScratchFolder scratch;
  makeDirectory("id");
  // Opening a FIFO for reading normally blocks until a writer opens it, and none does here, so a
  // reader that opened the entry before checking its kind would hang.
  ASSERT_EQ(mkfifo("id/soap.xml", 0644), 0);
  try {
    readStoredInfo();
    FAIL() << "accepted";
  } catch (const std::runtime_error& error) {
    EXPECT_EQ(std::string(error.what()),
              "id/soap.xml: not a regular file (delete the file to fetch it again)");
  }
}
