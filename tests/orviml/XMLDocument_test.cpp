#include "lib/orviml/XMLComment.h"
#include "lib/orviml/XMLDeclaration.h"
#include "lib/orviml/XMLDocument.h"
#include "lib/orviml/XMLElement.h"
#include "lib/orviml/XMLNode.h"
#include "tests/orviml/TestSupport.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>
#include <new>
#include <string>

// Array allocations of exactly g_armedSize bytes are followed by g_tail, so
// that a parser running past the end of such a buffer reads those bytes
// instead of whatever the heap holds there. TinyXML's own file loader
// allocates its buffer this way (file length + 1); every other array
// allocation is passed through unchanged.
namespace {
std::size_t g_armedSize = 0;
const char* g_tail = "";
} // namespace

void* operator new[](std::size_t size)
{
    if (g_armedSize == 0 || size != g_armedSize)
        return ::operator new(size);
    const std::size_t tail = std::strlen(g_tail) + 1;
    char* block = static_cast<char*>(::operator new(size + tail));
    std::memcpy(block + size, g_tail, tail);
    return block;
}
void* operator new[](std::size_t size, const std::nothrow_t& tag) noexcept
{
    return ::operator new(size, tag);
}
void* operator new[](std::size_t size, std::align_val_t align)
{
    return ::operator new(size, align);
}
void* operator new[](std::size_t size, std::align_val_t align, const std::nothrow_t& tag) noexcept
{
    return ::operator new(size, align, tag);
}
void operator delete[](void* block) noexcept
{
    ::operator delete(block);
}
void operator delete[](void* block, std::size_t) noexcept
{
    ::operator delete(block);
}
void operator delete[](void* block, const std::nothrow_t&) noexcept
{
    ::operator delete(block);
}
void operator delete[](void* block, std::align_val_t align) noexcept
{
    ::operator delete(block, align);
}
void operator delete[](void* block, std::size_t, std::align_val_t align) noexcept
{
    ::operator delete(block, align);
}
void operator delete[](void* block, std::align_val_t align, const std::nothrow_t&) noexcept
{
    ::operator delete(block, align);
}

namespace {

using orvi::XMLNode;

const char* const kLookupDocument =
    "<?xml version=\"1.0\" ?>\n"
    "<!-- a volume -->\n"
    "<ORVIML version=\"0.1\">\n"
    "  <Object type=\"UnstructuredVolumeObject\"><Node nnodes=\"4\"/></Object>\n"
    "  <!--Value-->\n"
    "  <Value label=\"first\" empty=\"\"/>\n"
    "  <Value label=\"second\"/>\n"
    "</ORVIML>\n";

TEST(XMLDocument, FindsDirectChildrenByExactName)
{
    orvi::XMLDocument document;
    ASSERT_NE(document.parse(kLookupDocument), nullptr) << document.ErrorDesc();

    // The root stands behind the declaration and the comment.
    const TiXmlNode* root = orvi::XMLDocument::FindNode(&document, "ORVIML");
    ASSERT_NE(root, nullptr);
    EXPECT_EQ(root->Type(), TiXmlNode::TINYXML_ELEMENT);

    struct Case {
        const char* name;
        const char* label; // expected "label" of the element found; null: nothing found
    };
    const Case cases[] = {
        {"Value", "first"},    // the first of two, not the comment "Value" before them
        {"Node", nullptr},     // a grandchild is not searched
        {"value", nullptr},    // letter case counts
        {"Value ", nullptr},   // a trailing blank counts
        {"", nullptr},
    };
    for (const Case& c : cases) {
        const TiXmlElement* element = XMLNode::FindChildElement(root, c.name);
        if (!c.label) {
            EXPECT_EQ(element, nullptr) << '"' << c.name << '"';
            EXPECT_EQ(XMLNode::FindChildNode(root, c.name), nullptr) << '"' << c.name << '"';
            continue;
        }
        ASSERT_NE(element, nullptr) << c.name;
        EXPECT_EQ(orvi::XMLElement::AttributeValue(element, "label"), c.label) << c.name;
    }

    // The plain node lookup compares every node's value, so it stops at the
    // comment whose text is "Value".
    const TiXmlNode* any = XMLNode::FindChildNode(root, "Value");
    ASSERT_NE(any, nullptr);
    EXPECT_EQ(any->Type(), TiXmlNode::TINYXML_COMMENT);
    EXPECT_EQ(XMLNode::ToElement(any), nullptr);

    const TiXmlNode* object = XMLNode::FindChildNode(root, "Object");
    ASSERT_NE(object, nullptr);
    EXPECT_NE(XMLNode::FindChildNode(object, "Node"), nullptr);

    EXPECT_EQ(orvi::XMLDocument::FindNode(&document, "orviml"), nullptr);
    const orvi::XMLDocument empty;
    EXPECT_EQ(orvi::XMLDocument::FindNode(&empty, "ORVIML"), nullptr);
}

TEST(XMLDocument, AbsentAndEmptyAttributesReadAlike)
{
    orvi::XMLDocument document;
    ASSERT_NE(document.parse(kLookupDocument), nullptr);
    const TiXmlElement* value =
        XMLNode::FindChildElement(orvi::XMLDocument::FindNode(&document, "ORVIML"), "Value");
    ASSERT_NE(value, nullptr);
    EXPECT_EQ(orvi::XMLElement::AttributeValue(value, "label"), "first");
    EXPECT_EQ(orvi::XMLElement::AttributeValue(value, "empty"), "");
    EXPECT_EQ(orvi::XMLElement::AttributeValue(value, "missing"), "");
}

TEST(XMLDocument, TextIsOnlyAnElementsFirstChild)
{
    struct Case {
        const char* xml;
        const char* text; // null: no text
    };
    const Case cases[] = {
        {"<a/>", nullptr},
        {"<a></a>", nullptr},
        {"<a><!--c-->1 2 3</a>", nullptr},
        {"<a><b/>1 2</a>", nullptr},
        {"<a>1 2 3</a>", "1 2 3"},
        // TinyXML condenses white space: runs become one blank, ends are cut.
        {"<a>\n  1\t\t2 \n\n 3  </a>", "1 2 3"},
    };
    for (const Case& c : cases) {
        orvi::XMLDocument document;
        document.parse(c.xml);
        ASSERT_FALSE(document.Error()) << c.xml;
        const TiXmlNode* a = orvi::XMLDocument::FindNode(&document, "a");
        ASSERT_NE(a, nullptr) << c.xml;
        ASSERT_NE(XMLNode::ToElement(a), nullptr) << c.xml;
        const TiXmlText* text = XMLNode::ToText(a);
        if (!c.text) {
            EXPECT_EQ(text, nullptr) << c.xml;
            continue;
        }
        ASSERT_NE(text, nullptr) << c.xml;
        EXPECT_STREQ(text->Value(), c.text) << c.xml;
        // A text node itself is not an element and has no text child.
        EXPECT_EQ(XMLNode::ToText(text), nullptr);
    }
}

TEST(XMLDocument, ReadKeepsTheNameAndGivesTinyXMLsError)
{
    orvi_test::ScratchDir dir;
    const std::string missing = dir.file("missing.orviml");
    orvi::XMLDocument document;
    EXPECT_FALSE(document.read(missing));
    EXPECT_EQ(document.filename(), missing);
    EXPECT_STREQ(document.ErrorDesc(), "Failed to open file");

    const std::string broken = dir.file("broken.orviml");
    orvi_test::writeFile(broken, "<ORVIML><Object></ORVIML>");
    EXPECT_FALSE(document.read(broken));
    EXPECT_EQ(document.filename(), broken);

    const orvi::XMLDocument constructed(missing);
    EXPECT_EQ(constructed.filename(), missing);
    EXPECT_TRUE(constructed.Error());

    orvi::XMLDocument parsed;
    // TinyXML also returns null for a text parsed right up to its end, so
    // the error flag tells the failure.
    EXPECT_EQ(parsed.parse("<a><b></a>"), nullptr);
    EXPECT_TRUE(parsed.Error());
    EXPECT_EQ(parsed.filename(), "");
}

// A file cut inside a multi-byte UTF-8 character: TinyXML steps over the
// terminating zero by up to three bytes. Behind a buffer of one zero, the
// bytes that follow on the heap (here the missing end of the document)
// would be parsed as part of the file and make it read as complete.
TEST(XMLDocument, ReadStopsAtTheEndOfAFileCutInsideACharacter)
{
    orvi_test::ScratchDir dir;
    const std::string head = "<?xml version=\"1.0\" ?>\n<ORVIML>\n"
                             "  <TransferFunction resolution=\"2\">0 0 0 255 1 255 0 0";
    struct Case {
        const char* name;
        const char* last; // the lead byte the file ends in
    };
    const Case cases[] = {
        {"two-byte lead", "\xC7"},
        {"three-byte lead", "\xE3"},
        {"four-byte lead", "\xF0"},
    };
    for (const Case& c : cases) {
        const std::string content = head + c.last;
        const std::string path = dir.file("cut.orviml");
        orvi_test::writeFile(path, content);

        g_tail = "   </TransferFunction></ORVIML>";
        g_armedSize = content.size() + 1;
        orvi::XMLDocument document;
        const bool read = document.read(path);
        g_armedSize = 0;
        EXPECT_FALSE(read) << c.name;
        EXPECT_TRUE(document.Error()) << c.name;
        EXPECT_EQ(document.filename(), path) << c.name;
    }

    // The same text with its end tags is a document.
    const std::string whole = dir.file("whole.orviml");
    orvi_test::writeFile(whole, head + "\xC7\x80</TransferFunction></ORVIML>");
    orvi::XMLDocument document;
    EXPECT_TRUE(document.read(whole)) << document.ErrorDesc();
}

TEST(XMLDocument, ReadMakesLineEndsLineFeedsAndRefusesAnEmptyFile)
{
    orvi_test::ScratchDir dir;
    const std::string path = dir.file("crlf.orviml");
    orvi_test::writeFile(path, "<a b=\"1\r\n2\r3\"/>\r\n");
    orvi::XMLDocument document;
    ASSERT_TRUE(document.read(path)) << document.ErrorDesc();
    const TiXmlElement* a = XMLNode::ToElement(orvi::XMLDocument::FindNode(&document, "a"));
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(orvi::XMLElement::AttributeValue(a, "b"), "1\n2\n3");

    const std::string empty = dir.file("empty.orviml");
    orvi_test::writeFile(empty, "");
    EXPECT_FALSE(document.read(empty));
    EXPECT_STREQ(document.ErrorDesc(), "Error document empty.");
    EXPECT_EQ(orvi::XMLDocument::FindNode(&document, "a"), nullptr);
}

TEST(XMLDocument, WritesAWellFormedFileThatReadsBack)
{
    orvi_test::ScratchDir dir;
    const std::string path = dir.file("doc.orviml");

    orvi::XMLDocument document;
    ASSERT_NE(document.insert(orvi::XMLDeclaration("1.0", "", "")), nullptr);
    ASSERT_NE(document.insert(orvi::XMLComment(" Generated by a test ")), nullptr);
    orvi::XMLElement root("ORVIML");
    root.setAttribute("version", "0.1");
    orvi::XMLElement child("Node");
    child.setAttribute("nnodes", 42);
    child.setAttribute("label", "a<b & \"c\"");
    ASSERT_NE(child.insert(TiXmlText("1 2 3")), nullptr);
    ASSERT_NE(root.insert(child), nullptr);
    ASSERT_NE(document.insert(root), nullptr);

    ASSERT_TRUE(document.write(path));
    EXPECT_EQ(document.filename(), "");
    EXPECT_TRUE(orvi_test::wellFormed(path));

    orvi::XMLDocument back;
    ASSERT_TRUE(back.read(path)) << back.ErrorDesc();
    EXPECT_EQ(back.filename(), path);
    const TiXmlNode* first = back.FirstChild();
    ASSERT_NE(first, nullptr);
    ASSERT_NE(first->ToDeclaration(), nullptr);
    EXPECT_STREQ(first->ToDeclaration()->Version(), "1.0");
    ASSERT_NE(first->NextSibling(), nullptr);
    ASSERT_NE(first->NextSibling()->ToComment(), nullptr);
    EXPECT_STREQ(first->NextSibling()->Value(), " Generated by a test ");

    const TiXmlNode* readRoot = orvi::XMLDocument::FindNode(&back, "ORVIML");
    ASSERT_NE(readRoot, nullptr);
    EXPECT_EQ(orvi::XMLElement::AttributeValue(readRoot->ToElement(), "version"), "0.1");
    const TiXmlElement* node = XMLNode::FindChildElement(readRoot, "Node");
    ASSERT_NE(node, nullptr);
    EXPECT_EQ(orvi::XMLElement::AttributeValue(node, "nnodes"), "42");
    EXPECT_EQ(orvi::XMLElement::AttributeValue(node, "label"), "a<b & \"c\"");
    ASSERT_NE(XMLNode::ToText(node), nullptr);
    EXPECT_STREQ(XMLNode::ToText(node)->Value(), "1 2 3");
}

TEST(XMLDocument, WriteFailuresAreReported)
{
    orvi_test::ScratchDir dir;
    orvi::XMLDocument document;
    document.insert(orvi::XMLElement("ORVIML"));

    struct Case {
        const char* name;
        std::string path;
        const char* report;
    };
    const Case cases[] = {
        // The text fits the stream's buffer, so only the flush and the close
        // can tell that the device is full.
        {"full device", "/dev/full", "Cannot write '/dev/full'."},
        {"missing directory", dir.file("no/such/doc.orviml"), "Cannot open file '"},
    };
    for (const Case& c : cases) {
        testing::internal::CaptureStderr();
        EXPECT_FALSE(document.write(c.path)) << c.name;
        EXPECT_NE(testing::internal::GetCapturedStderr().find(c.report), std::string::npos)
            << c.name;
    }
}

TEST(XMLDocument, ClassNames)
{
    EXPECT_STREQ(orvi::XMLDocument().className(), "orvi::XMLDocument");
    EXPECT_STREQ(orvi::XMLElement("a").className(), "orvi::XMLElement");
    EXPECT_STREQ(orvi::XMLComment().className(), "orvi::XMLComment");
    EXPECT_STREQ(orvi::XMLComment(" c ").Value(), " c ");
    EXPECT_STREQ(orvi::XMLDeclaration().className(), "orvi::XMLDeclaration");
    EXPECT_STREQ(orvi::XMLDeclaration().Version(), "");
}

} // namespace
