// The parameter tables a user reads (the renderer's manual page and the README) against the
// processor's parameter table: every ID in host order, with its range and its default.

#include "processor/ParameterTable.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

namespace
{
// One row of a document's parameter table: ID, name, range and default, as written.
struct DocumentRow
{
    std::string id, name, range, defaultText;
};

std::vector<std::string> split(const std::string& line, const std::string& separator)
{
    std::vector<std::string> fields;
    size_t start = 0;
    for (size_t end; (end = line.find(separator, start)) != std::string::npos;
         start = end + separator.size())
        fields.push_back(line.substr(start, end - start));
    fields.push_back(line.substr(start));
    return fields;
}

// The rows whose first field is a parameter ID, in the order the document has them. A manual
// page row is "ID<tab>Name<tab>Range<tab>Default"; a README row "| `ID` | Name | Range | Default
// |".
std::vector<DocumentRow> parameterRows(const std::string& relativePath, bool markdown)
{
    std::ifstream file(std::string(QUANDREL_SOURCE_DIRECTORY) + "/" + relativePath);
    std::vector<DocumentRow> rows;
    for (std::string line; std::getline(file, line);)
    {
        if (markdown)
        {
            if (line.rfind("| `", 0) != 0 || line.size() < 4)
                continue;
            line = line.substr(2, line.size() - 4); // without "| " and " |"
        }
        auto fields = split(line, markdown ? " | " : "\t");
        if (fields.size() != 4)
            continue;
        if (markdown)
            fields[0] = fields[0].substr(1, fields[0].size() - 2); // without the backticks
        if (parameterIndexOf(fields[0]) >= 0)
            rows.push_back({fields[0], fields[1], fields[2], fields[3]});
    }
    return rows;
}

void expectRowsFollowTheTable(const std::vector<DocumentRow>& rows)
{
    ASSERT_EQ(rows.size(), parameterTable.size());
    for (size_t i = 0; i < rows.size(); ++i)
    {
        const auto& row = rows[i];
        const auto& description = parameterTable[i];
        SCOPED_TRACE(row.id);
        EXPECT_EQ(row.id, description.id);
        EXPECT_EQ(row.name.rfind(description.name, 0), 0u) << row.name;
        if (description.isSwitch)
        {
            EXPECT_EQ(row.defaultText, description.defaultValue != 0.0f ? "on" : "off");
            continue;
        }
        float minimum = -1.0f, maximum = -1.0f, defaultValue = -1.0f;
        EXPECT_EQ(std::sscanf(row.range.c_str(), "%f to %f", &minimum, &maximum), 2) << row.range;
        EXPECT_EQ(std::sscanf(row.defaultText.c_str(), "%f", &defaultValue), 1);
        EXPECT_EQ(minimum, description.minimum);
        EXPECT_EQ(maximum, description.maximum);
        EXPECT_EQ(defaultValue, description.defaultValue);
    }
}
} // namespace

TEST(ParameterDocs, TheTablesOfTheManualPageAndTheReadmeFollowTheParameterTable)
{
    expectRowsFollowTheTable(parameterRows("docs/quandrel-render.1", false));
    expectRowsFollowTheTable(parameterRows("README.md", true));
}
