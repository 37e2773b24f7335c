/*
 * Equality for text tokens compares every field directly, except tables: two tokens match when
 * both have no table, or both point to tables with equal contents, even if the tables are separate
 * objects.
 */
#include "ui/markdown/TextToken.h"

bool TextToken::operator== (const TextToken& o) const
{
    const bool sameTable = (tableData == nullptr && o.tableData == nullptr)
                        || (tableData != nullptr && o.tableData != nullptr && *tableData == *o.tableData);
    return text == o.text && fontStyle == o.fontStyle && colour == o.colour && isLink == o.isLink && url == o.url
        && isCode == o.isCode && isBulletItem == o.isBulletItem && isNumberedItem == o.isNumberedItem
        && listLevel == o.listLevel && isHeader == o.isHeader && headerLevel == o.headerLevel
        && isHorizontalRule == o.isHorizontalRule && isListContinuation == o.isListContinuation
        && fontSize == o.fontSize && isTable == o.isTable && sameTable;
}
