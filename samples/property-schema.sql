-- The host's property database, as the rent summary reads it.
--
-- Conventions of the file "property.mdb": dates are REAL OLE Automation
-- dates (days since 30 December 1899) declared DATETIME, Yes/No columns are
-- -1/0 declared BIT, money is declared CURRENCY, record numbers are INTEGER.
-- Text compares without regard to case, as the host's engine does, so every
-- text column is COLLATE NOCASE.
--
-- The report names some columns without their table; each such name exists
-- in one table of its query only: email, bond, name, [when started] and
-- [when ended] in tenancy (joined with property), date, description and
-- tenantcode in the join of rent_periods_charges with split_charges.
-- The indexes cover every filter, order and join of the report.

create table options (
    Rent_Group text collate nocase
);

create table property (
    code text collate nocase primary key,
    address1 text collate nocase,
    address2 text collate nocase,
    address3 text collate nocase
);

create table tenancy (
    reference text collate nocase primary key,
    [property code] text collate nocase references property (code),
    name text collate nocase,
    email text collate nocase,
    bond currency,
    [when started] datetime,
    [when ended] datetime
);
create index tenancy_property_code on tenancy ([property code]);

create table rent_periods (
    recordnumber integer primary key,
    tenant_code text collate nocase,
    period_from datetime,
    period_to datetime,
    rent_due currency
);
create index rent_periods_tenant_from on rent_periods (tenant_code, period_from);

create table revenues (
    recordnumber integer primary key,
    tenant_code text collate nocase,
    [revenue group] text collate nocase,
    amount currency,
    date datetime,
    description text collate nocase
);
create index revenues_tenant_group_date on revenues (tenant_code, [revenue group], date);

create table split_charges (
    recordnumber integer primary key,
    tenantcode text collate nocase,
    description text collate nocase,
    value currency
);
create index split_charges_tenantcode on split_charges (tenantcode);

create table rent_periods_charges (
    recordnumber integer primary key,
    split_charges_no integer references split_charges (recordnumber),
    rent_period_no integer references rent_periods (recordnumber),
    date datetime,
    value currency
);
create index rent_periods_charges_split on rent_periods_charges (split_charges_no, date);

create table glcodes (
    gl_code text collate nocase primary key,
    description text collate nocase,
    type integer,
    pay_extra_charges bit
);
create index glcodes_type_extra on glcodes (type, pay_extra_charges);
