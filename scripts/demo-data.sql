CREATE DATABASE IF NOT EXISTS demo;
DROP TABLE IF EXISTS demo.orders;
CREATE TABLE demo.orders (id UInt64, customer String, amount Decimal(18, 2), created DateTime, status Enum8('new' = 1, 'paid' = 2, 'shipped' = 3), note Nullable(String)) ENGINE = MergeTree ORDER BY id;
INSERT INTO demo.orders SELECT number, concat('customer-', toString(number % 17)), toDecimal64(number * 3.25, 2), toDateTime('2026-01-01 00:00:00') + number * 3600, CAST(1 + number % 3 AS Enum8('new' = 1, 'paid' = 2, 'shipped' = 3)), if(number % 5 = 0, NULL, concat('note ', toString(number))) FROM system.numbers LIMIT 1000;
