#pragma once

// Writes the validation material into the PDF as a Document Security Store,
// in a new incremental update that also rewrites the catalog to point at it.

#include "bytes/bytes.hpp"
#include "pdf/xref_chain.hpp"
#include "trust/ltv_assembler.hpp"

#include <optional>
#include <span>
#include <string>

namespace velmora::sigcard {

// The file with the DSS revision, or nullopt when the file cannot be extended
// (no "%%EOF", no "startxref", no /Root, no readable catalog): the input is then
// left as it is. An earlier DSS is merged into the new one.
// `password` opens a protected document.
std::optional<Bytes> injectDssDictionary(const LtvData& ltvData, BytesView pdf,
                                         const std::string& password = {});
// The same revision appended to `pdf` itself: true when written; false (and
// `pdf` as it was) when the file cannot be extended. `scan`: what an earlier
// opening of this buffer read of it (pdf::CrossReferenceScan).
bool appendDssRevision(const LtvData& ltvData, Bytes& pdf, const std::string& password = {},
                       pdf::CrossReferenceScan* scan = nullptr);
// One revision for several signatures, each with its own VRI entry; false for none.
bool appendDssRevision(std::span<const LtvData> ltvData, Bytes& pdf,
                       const std::string& password = {}, pdf::CrossReferenceScan* scan = nullptr);

}  // namespace velmora::sigcard
