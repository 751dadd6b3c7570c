-- The load benchmark's mixed table, large enough for several blocks per chunk and chunks across
-- blocks.
SELECT number AS id, number / 7 AS x, concat('name-', toString(number)) AS s, toDateTime(1700000000 + number * 997) AS t,
  toDecimal64(number / 100, 4) AS d, if(number % 5 = 0, NULL, toString(number % 1000)) AS ns,
  toFixedString(toString(number % 100), 4) AS fs
FROM system.numbers LIMIT 1500
