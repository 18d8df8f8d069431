-- Every kind of statement the server runs, each with its feedback line.
create table fb_t (a integer primary key, b varchar(10));
create table fb_copy as select * from fb_t;
insert into fb_t values (1, 'one');
select a, b from fb_t;
update fb_t set b = 'uno' where a = 1;
delete from fb_t where a = 0;
create view fb_v as select a from fb_t;
alter view fb_v rename to fb_v2;
drop view fb_v2;
create sequence fb_s;
alter sequence fb_s increment by 2;
drop sequence fb_s;
create schema fb_schema;
drop schema fb_schema;
create index fb_i on fb_t (b);
alter index fb_i rename to fb_i2;
drop index fb_i2;
create procedure fb_p() language plpgsql as $$
begin
  null;
end $$;
/
call fb_p();
alter procedure fb_p() rename to fb_p2;
drop procedure fb_p2;
create or replace function fb_f() returns integer language plpgsql as $$
begin
  return 1;
end $$;
/
alter function fb_f() stable;
drop function fb_f;
create function fb_tf() returns trigger language plpgsql as $$
begin
  return new;
end $$;
/
create trigger fb_tr before insert on fb_t for each row execute function fb_tf();
/
alter trigger fb_tr on fb_t rename to fb_tr2;
drop trigger fb_tr2 on fb_t;
drop function fb_tf;
create type fb_ty as (a integer);
alter type fb_ty add attribute b text;
drop type fb_ty;
create materialized view fb_mv as select a from fb_t;
alter materialized view fb_mv rename to fb_mv2;
drop materialized view fb_mv2;
alter table fb_t add c integer;
comment on table fb_t is 'feedback';
grant select on fb_t to public;
revoke select on fb_t from public;
analyze fb_t;
explain select * from fb_t;
lock table fb_t in share mode;
savepoint fb_sp;
rollback to savepoint fb_sp;
commit;
set transaction isolation level read committed;
set constraints all immediate;
set role none;
rollback;
alter session set nls_date_format = 'DD.MM.YYYY';
begin
  update fb_t set b = 'one' where a = 1;
end;
/
truncate table fb_copy;
drop table fb_copy;
