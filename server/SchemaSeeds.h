#pragma once
// The rows a new database receives: the two branch rows, the first group's
// branch, and the code tables whose numbers the programs read as fixed
// meanings (a vehicle status 3 is "rented", a voucher type 0 a collect
// voucher), the nationalities and the month names.

#include "SchemaCatalogue.h"

namespace SchemaSeeds {

QList<SeedRows> rows();

} // namespace SchemaSeeds
