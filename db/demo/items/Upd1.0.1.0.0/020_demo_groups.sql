insert into demo_group (group_id, group_name) values (1, 'ІП-11');
insert into demo_group (group_id, group_name) values (2, 'КМ-21');
insert into demo_group (group_id, group_name) values (3, 'ЕК-31');
commit;
