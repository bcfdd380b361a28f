// The contract object against a server in process: the row with its names,
// the three sums, the write-back of the totals and the overlap test.
#include "ClientTestSupport.h"
#include "Layout_Unit_Contract.h"

#include <QLocale>

#include <gtest/gtest.h>

namespace Contract_test {

class ContractTest : public ClientTestSupport::ClientTest {
protected:
    void SetUp() override
    {
        ClientTest::SetUp();
        server->Execute("INSERT INTO Customers (Item_id, Name_a, Name_e, ID_type, ID_number) VALUES (5, 'عميل أول', 'O''Brien Trading', 1, 'C5')");
        server->Execute("INSERT INTO Drivers (Item_id, Name_a, Name_e, ID_type, ID_number) VALUES (8, 'سائق', 'Main Driver', 1, 'D8')");
        server->Execute("INSERT INTO Drivers (Item_id, Name_a, Name_e, ID_type, ID_number) VALUES (9, 'سائق إضافي', 'Extra Driver', 1, 'D9')");
    }
    // A contract row of vehicle 3 with what a test needs.
    void Contract(int id, const QString& columns, const QString& values)
    {
        server->Execute(QStringLiteral("INSERT INTO Contracts_a (Contract_id, Contract_date, Contract_Type, Cust_id, "
                                       "Vehicle_id%1) VALUES (%2, 20240301, 0, 5, 3%3)")
                            .arg(columns.isEmpty() ? QString() : ", " + columns)
                            .arg(id)
                            .arg(values.isEmpty() ? QString() : ", " + values));
    }
    static Currency M(const char* t) { return Currency::fromString(QString::fromLatin1(t)); }
};

TEST_F(ContractTest, LoadReadsTheRowWithItsNamesAndDefaultsForNulls)
{
    Contract(11, "Driver_id, Extra_Driver_id, Rate_id, Rate, Freq, Date_Out, Time_Out, Estimated_Date_In, "
                 "Estimated_Time_In, is_Percent_Disc, Discount, Remarks, User_id",
             "8, 9, 1, 3000.5, 2, 20240301, 930, 20240501, 1000, 1, 12.5, 'note', 2");
    TContract c;
    c.Load(11);
    EXPECT_EQ(c.Contract_id, 11);
    EXPECT_EQ(c.Cust_ID, 5);
    EXPECT_EQ(c.Customer_Name_A, QStringLiteral("عميل أول"));
    EXPECT_EQ(c.Customer_Name_E, QStringLiteral("O'Brien Trading"));
    EXPECT_EQ(c.Driver_Name_E, QStringLiteral("Main Driver"));
    EXPECT_EQ(c.Extra_Driver_Name_A, QStringLiteral("سائق إضافي"));
    EXPECT_EQ(c.Rate, M("3000.5"));
    EXPECT_EQ(c.Freq, 2);
    EXPECT_EQ(c.Rate_id, 1);
    EXPECT_TRUE(c.is_Percent_Disc);
    EXPECT_EQ(c.Discount, M("12.5"));
    EXPECT_EQ(c.Estimated_Time_In, 1000);
    EXPECT_EQ(c.Remarks, QStringLiteral("note"));
    // Null columns: ids -1, numbers 0.
    EXPECT_EQ(c.Voucher_id, 0);  // the column's default is 0, not null
    EXPECT_EQ(c.Date_In, 0);
    EXPECT_EQ(c.Km_Out, 0);

    // No such row: the defaults, the asked id kept; below 1: cleared.
    c.Load(999);
    EXPECT_EQ(c.Contract_id, 999);
    EXPECT_EQ(c.Cust_ID, -1);
    EXPECT_TRUE(c.Customer_Name_E.isEmpty());
    c.Load(0);
    EXPECT_EQ(c.Cust_ID, -1);
    EXPECT_EQ(c.Contract_id, -1);
}

TEST_F(ContractTest, CalculateReadsTheSumsAndWritesTheTotalsBack)
{
    // A tour of two legs, a damage of 2 × 75.25, a payment, an outlay and a deleted payment.
    Contract(12, "Contract_Type, Driver_Cost, is_Percent_Disc, Discount, Special_Cost",
             "1, 100, 1, 10, 5.5");
    server->Execute("UPDATE Contracts_a SET Contract_Type = 1 WHERE Contract_id = 12");
    server->Execute("INSERT INTO Contracts_b (Contract_id, Row_id, From_Place, To_Place, Cost) VALUES (12, 1, 1, 2, 400.25)");
    server->Execute("INSERT INTO Contracts_b (Contract_id, Row_id, From_Place, To_Place, Cost) VALUES (12, 2, 2, 1, 399.75)");
    server->Execute("INSERT INTO Damages (Contract_id, Damage_id, Vehicle_id, Cost, Qty) VALUES (12, 1, 3, 75.25, 2)");
    // The payments are the contract's customer's.
    for (const char* values : {"0, 1, 12, 500, 0, 0", "1, 1, 12, 0, 20, 0", "0, 2, 12, 1000, 0, 1"})
        server->Execute(QStringLiteral("INSERT INTO Vouchers (Voucher_type, Voucher_id, Contract_id, Credits, Debits, Deleted, "
                                       "Cust_id) SELECT %1, Cust_id FROM Contracts_a WHERE Contract_id = 12")
                            .arg(QLatin1String(values)));
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));  // a comma-decimal workstation
    TContract c;
    c.Load(12);
    counting->calls.clear();
    c.Calculate();
    QLocale::setDefault(QLocale::c());
    EXPECT_EQ(c.RentCost, M("900"));
    EXPECT_EQ(c.DiscountAmount, M("90"));
    EXPECT_EQ(c.DamagesCost, M("150.5"));
    EXPECT_EQ(c.Credits, M("480"));
    EXPECT_EQ(c.TotalCost, M("966"));
    EXPECT_EQ(c.Dues, M("486"));
    EXPECT_EQ(server->Scalar("SELECT TotalCost FROM Contracts_a WHERE Contract_id = 12").toDouble(), 966.0);
    EXPECT_EQ(server->Scalar("SELECT Credits FROM Contracts_a WHERE Contract_id = 12").toDouble(), 480.0);
    EXPECT_EQ(server->Scalar("SELECT Dues FROM Contracts_a WHERE Contract_id = 12").toDouble(), 486.0);
    // A tour: three sums, nothing else; the stored figures above are the
    // server's, set as the rows were written.
    EXPECT_EQ(counting->count("TMethodAdmin.Exec"), 0);
    EXPECT_EQ(counting->count("AppServer.GetRecords"), 3);
}

TEST_F(ContractTest, FractionalTotalsArriveExactly)
{
    Contract(13, "Rate, Freq, is_Percent_Disc, Discount", "1234.5678, 1, 1, 10");
    TContract c;
    c.Load(13);
    c.Calculate();
    EXPECT_EQ(c.DiscountAmount, M("123.4568"));
    EXPECT_EQ(Currency::fromDouble(server->Scalar("SELECT TotalCost FROM Contracts_a WHERE Contract_id = 13").toDouble()),
              M("1111.111"));
}

// The workstation never writes a contract's figures: a contract without a
// number computes nothing and sends nothing.
TEST_F(ContractTest, ContractIdZeroComputesNothingAndWritesNothing)
{
    TContract c;
    c.Contract_id = 0;
    c.Rate = M("100");
    c.Freq = 3;
    counting->calls.clear();
    c.Calculate();
    EXPECT_EQ(c.TotalCost, Currency());
    EXPECT_EQ(counting->count("TMethodAdmin.Exec"), 0);
    EXPECT_EQ(counting->count("AppServer.GetRecords"), 0);
}

// The overlap test over the other contracts of vehicle 3.
TEST_F(ContractTest, HasConflictAtTheBoundaries)
{
    struct Case {
        const char* name;
        const char* other;  // Date_OUT, Time_Out, Date_IN, Time_IN of the other contract
        bool conflict;
    };
    // This contract: out 20240310 10:00, agreed return 20240315 10:00.
    const Case cases[] = {
        {"ends exactly when this one starts", "20240305, 800, 20240310, 1000", true},
        {"ends a minute before this one starts", "20240305, 800, 20240310, 959", false},
        {"lies wholly before", "20240301, 800, 20240305, 900", false},
        {"starts inside this one", "20240312, 800, 20240320, 900", true},
        {"spans this one", "20240301, 800, 20240320, 900", true},
        {"running (no return), left before", "20240305, 800, 0, 0", false},
        {"running (no return), left inside", "20240312, 800, 0, 0", true},
        {"starts after the agreed return", "20240316, 800, 20240320, 900", false},
    };
    TContract c;
    c.Contract_id = 20;
    c.Vehicle_id = 3;
    c.Date_Out = 20240310;
    c.Time_Out = 1000;
    c.Estimated_Date_In = 20240315;
    c.Estimated_Time_In = 1000;
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        server->Execute("DELETE FROM Contracts_a");
        Contract(21, "Date_OUT, Time_Out, Date_IN, Time_IN", QString::fromLatin1(k.other));
        EXPECT_EQ(c.HasConflict(), k.conflict);
    }
    // Its own row never conflicts, another vehicle's neither.
    server->Execute("DELETE FROM Contracts_a");
    Contract(20, "Date_OUT, Time_Out, Date_IN, Time_IN", "20240310, 1000, 20240315, 1000");
    server->Execute("INSERT INTO Contracts_a (Contract_id, Contract_date, Contract_Type, Cust_id, Vehicle_id, Date_OUT, "
                    "Time_Out, Date_IN, Time_IN) VALUES (22, 20240301, 0, 5, 4, 20240312, 800, 0, 0)");
    EXPECT_FALSE(c.HasConflict());
}

} // namespace Contract_test
